#!/usr/bin/env bash
# check-run-sh.sh: ./run.sh as a Linux caller sees it: the exe's own bytes on
# standard output (CR LF line ends, names passed through unchanged), nothing
# on standard error once set up, and -1 as the status 255.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "$root/build/run-sh.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# Run NAME EXPECTED-STATUS ARGS...: runs ./run.sh, keeps its output in files.
Run() {
    local name=$1 expected=$2 status=0
    shift 2
    "$root/run.sh" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "$name: status $status, not $expected"
        failures=$((failures + 1))
    fi
    if [ -s "$work/$name.err" ]; then
        echo "$name: standard error is not empty:"
        cat "$work/$name.err"
        failures=$((failures + 1))
    fi
}

# Expect NAME PATTERN: the whole standard output matches the Perl regex, its
# line ends included (\r\n).
Expect() {
    if ! LC_ALL=C grep -qzP "\\A$2\\z" "$work/$1.out"; then
        echo "$1: unexpected output:"
        od -c "$work/$1.out" | head -20
        failures=$((failures + 1))
    fi
}

stamp='[0-9]+/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:'

Run usage 255
Expect usage 'Brindlepost "\(Computer Name\)" "\(Service Name\)"\r\nReturn  0:Service is not active\.\r\n        1:Service is active\r\n       -1:Failed\.\r\n(  [^\r\n]*\r\n){3}'

Run unknown 255 SRV01 "No Such Service"
Expect unknown "Brindlepost is failed\.\r\n${stamp}GetServiceKeyName\(The specified service does not exist\(1060\)\)\r\n"

# The README's own example: Wine's Plug and Play service runs from the
# prefix's start (plugplay.exe), so it answers "is active" and 1.
Run plugplay 1 localhost "Plug and Play Service"
Expect plugplay "${stamp}\"localhost\.Plug and Play Service\" is active\.\r\n"

# Names reach the line unchanged, format directives and quotes included.
Run passed 1 '%s%n"x' "Plug and Play Service"
Expect passed "${stamp}\"%s%n\"x\.Plug and Play Service\" is active\.\r\n"

if [ "$failures" -gt 0 ]; then
    echo "run.sh: $failures failures"
    exit 1
fi
echo "run.sh: usage, report and line as the exe wrote them; status 255 for -1; the README's example is active, 1"
