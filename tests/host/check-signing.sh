#!/usr/bin/env bash
# check-signing.sh EXE...: signs a copy of each EXE the way release.sh does,
# with a throwaway self-signed code-signing certificate, and checks that the
# signature verifies against that certificate (and not against another), that
# the signed exe still answers under Wine as the unsigned one does, that a
# wrong password fails loudly, and that removing the signature gives back
# the same bytes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/sign.sh"
export BRINDLEPOST_URL=https://brindlepost.invalid
exes=()
for exe in "$@"; do
    exes+=("$(realpath "$exe")")
done
work=$(mktemp -d "$root/build/signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ThrowawayCertificate . signer
ThrowawayCertificate . other
printf 'wrong\n' > wrong

# Answer EXE NAME ARGS...: runs EXE under Wine; NAME.out holds its output
# with the timestamps and the plugin's duration masked, NAME.status its status.
Answer() {
    local exe=$1 name=$2 status=0
    shift 2
    "$root/scripts/wine.sh" "$exe" "$@" > "$name.raw" 2> /dev/null < /dev/null || status=$?
    sed -E 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}#TIME#g; s#time=[0-9]+\.[0-9]+s#time=DURATION#g' "$name.raw" > "$name.out"
    echo "$status" > "$name.status"
}

for exe in "${exes[@]}"; do
    name=$(basename "$exe")
    # The signed copy under the exe's own name, alone: each exe works
    # without the other beside it.
    rm -rf signed
    mkdir signed
    cp "$exe" signed/
    SignExe "signed/$name" signer.pfx password signer.pem
    echo "$name: signed and verified: $(osslsigncode verify -CAfile signer.pem -in "signed/$name" 2>&1 | grep -c 'Signature verification: ok') signature"
    if osslsigncode verify -CAfile other.pem -in "signed/$name" > /dev/null 2>&1; then
        echo "$name: the signature verifies against a certificate that did not make it"
        exit 1
    fi

    cp "$exe" wrong.exe
    if SignExe wrong.exe signer.pfx wrong signer.pem 2> wrong.log; then
        echo "$name: signing with the wrong password succeeded"
        exit 1
    fi
    echo "$name: a wrong password fails: $(head -1 wrong.log)"

    # The signed exe still runs as the unsigned one: its usage, and a check
    # of Wine's Plug and Play service, which runs from the prefix's start.
    for run in usage check; do
        args=()
        [ "$run" = usage ] || args=("" "Plug and Play Service")
        Answer "signed/$name" "signed-$run" "${args[@]}"
        Answer "$exe" "unsigned-$run" "${args[@]}"
        if ! cmp -s signed-$run.out unsigned-$run.out || ! cmp -s signed-$run.status unsigned-$run.status; then
            echo "$name, $run: the signed exe answers otherwise: status $(cat signed-$run.status), not $(cat unsigned-$run.status)"
            cat signed-$run.raw
            exit 1
        fi
    done
    grep -q '"\.Plug and Play Service" is active\.' signed-check.out \
        || { echo "$name: the signed exe's check did not answer:"; cat signed-check.raw; exit 1; }
    echo "$name: the signed exe answers as the unsigned one: usage status $(cat signed-usage.status)," \
         "check status $(cat signed-check.status), $(tr -d '\r' < signed-check.out)"

    rm -f removed.exe
    osslsigncode remove-signature -in "signed/$name" -out removed.exe > /dev/null
    cmp "$exe" removed.exe
    echo "$name: removing the signature gives back the unsigned bytes"
done
