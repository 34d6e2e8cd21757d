#!/usr/bin/env bash
# check-signing.sh EXE: signs a copy of EXE the way release.sh does, with a
# throwaway self-signed code-signing certificate, and checks that the
# signature verifies against that certificate (and not against another), that
# the signed exe still answers under Wine, that a wrong password fails
# loudly, and that removing the signature gives back the same bytes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/sign.sh"
export BRINDLEPOST_URL=https://brindlepost.invalid
exe=$(realpath "$1")
work=$(mktemp -d "$root/build/signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ThrowawayCertificate . signer
ThrowawayCertificate . other

cp "$exe" signed.exe
SignExe signed.exe signer.pfx password signer.pem
echo "signed and verified: $(osslsigncode verify -CAfile signer.pem -in signed.exe 2>&1 | grep -c 'Signature verification: ok') signature"
if osslsigncode verify -CAfile other.pem -in signed.exe > /dev/null 2>&1; then
    echo "the signature verifies against a certificate that did not make it"
    exit 1
fi

printf 'wrong\n' > wrong
cp "$exe" wrong.exe
if SignExe wrong.exe signer.pfx wrong signer.pem 2> wrong.log; then
    echo "signing with the wrong password succeeded"
    exit 1
fi
echo "a wrong password fails: $(head -1 wrong.log)"

# The signed exe still runs: its usage text and status -1, as unsigned.
status=0
"$root/scripts/wine.sh" "$work/signed.exe" > usage.out 2> /dev/null < /dev/null || status=$?
[ "$status" -eq 255 ] && head -1 usage.out | grep -q '^Brindlepost "(Computer Name)"' \
    || { echo "the signed exe did not answer: status $status"; cat usage.out; exit 1; }
"$root/scripts/wine.sh" "$exe" > unsigned.out 2> /dev/null < /dev/null || true
cmp usage.out unsigned.out
# And it asks Wine's service manager, which knows its Plug and Play service.
status=0
"$root/scripts/wine.sh" "$work/signed.exe" "" "Plug and Play Service" > check.out 2> /dev/null < /dev/null || status=$?
case $status in
    0) grep -q '"\.Plug and Play Service" is not active\.' check.out ;;
    1) grep -q '"\.Plug and Play Service" is active\.' check.out ;;
    *) false ;;
esac || { echo "the signed exe's check: status $status"; cat check.out; exit 1; }
echo "the signed exe answers as the unsigned one, and checks: status $status"

osslsigncode remove-signature -in signed.exe -out removed.exe > /dev/null
cmp "$exe" removed.exe
echo "removing the signature gives back the unsigned bytes"
