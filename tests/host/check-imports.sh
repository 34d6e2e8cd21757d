#!/usr/bin/env bash
# check-imports.sh MAX-BYTES EXE OWN-HEADER OTHER-HEADER DLL...: the exe
# imports exactly the DLLs named (Windows' own; nothing to install beside
# it) and is at most MAX-BYTES long, as docs/deploying.md says; and, by
# function, every operation its own seam header declares and none that only
# the other exe's header declares; and an exe whose header declares no 8-bit
# call (a name ending in A) imports none from ADVAPI32, the service
# manager's DLL (the runtime's own start-up, not ours, takes some of
# KERNEL32's on x86: GetModuleHandleA, LoadLibraryA).
set -euo pipefail
max=$1
exe=$2
own=$3
other=$4
shift 4
name=$(basename "$exe")
wanted=$(printf '%s\n' "$@" | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
# The imported functions, "DLL FUNCTION": the rows under each "DLL Name:",
# "vma Hint Name".
imported=$(printf '%s\n' "$dump" | awk '/DLL Name:/ { dll = toupper($3); next } /^$/ { dll = "" }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3 }' | sort -u)
functions=$(printf '%s\n' "$imported" | awk '{ print $2 }' | sort -u)
# A header's operations: each declaration's name, as the platform spells it,
# with those of the shared header it includes (the calls both exes make).
Declared() {
    local headers=("$1") shared
    shared=$(sed -n 's/^#include "\(probe\/SharedControl\.h\)"$/\1/p' "$1")
    [ -z "$shared" ] || headers+=("$(dirname "$1")/../$shared")
    grep -ohP '^[A-Za-z_][\w *]*\s\**\K[A-Z]\w*(?=\()' "${headers[@]}" | sort -u
}
size=$(stat -c %s "$exe")
status=0
[ "$imports" = "$wanted" ] || { echo "$name imports $imports, not $wanted"; status=1; }
[ "$size" -le "$max" ] || { echo "$name is $size bytes, over $max"; status=1; }
[ -n "$functions" ] || { echo "$name: no imported function found in objdump's output"; status=1; }
missing=$(comm -23 <(Declared "$own") <(printf '%s\n' "$functions"))
[ -z "$missing" ] || { echo "$name does not import its own" $missing; status=1; }
foreign=$(comm -12 <(comm -23 <(Declared "$other") <(Declared "$own")) <(printf '%s\n' "$functions"))
[ -z "$foreign" ] || { echo "$name imports the other exe's" $foreign; status=1; }
if ! Declared "$own" | grep -qE '[a-z0-9]A$'; then
    narrow=$(printf '%s\n' "$imported" | awk '$1 == "ADVAPI32.DLL" { print $2 }' | grep -E '[a-z0-9]A$' || true)
    [ -z "$narrow" ] || { echo "$name imports 8-bit calls:" $narrow; status=1; }
fi
[ "$status" -ne 0 ] || echo "$name: $size bytes (at most $max), imports ${imports% };" \
    "$(Declared "$own" | wc -l) operations of $(basename "$own"), none only $(basename "$other") declares," \
    "$(printf '%s\n' "$functions" | wc -l) functions in all"
exit "$status"
