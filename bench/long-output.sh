#!/usr/bin/env bash
# bench/long-output.sh [COUNT]: how many bytes check_brindlepost.exe writes
# for a check of many services, measured, not asserted, so the monitoring
# guide's figures can be made again. Registers COUNT (default 500) stopped
# fixture services straight into the registry of a Wine prefix of its own
# (build/wine-long-output, made anew), display names "Brindlepost Output
# Service NNNN" and keys "BrindlepostOutputNNNN", then prints the bytes of
# the first line, of the long output and in all, and per line, for a check
# of all of them by --include (each a CRITICAL line, which --problems
# keeps), of Wine's own services (most of them running: OK lines) and of
# all of them with --per-service; and the size of --list written to a file
# through cmd.exe's redirection, as a scheduled task keeps it, read back
# as JSON. A line is the same text whatever its number, so the figures
# scale with the names' lengths, which the output says.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
count=${1:-500}
export BRINDLEPOST_PREFIX=wine-long-output
plugin=build/windows-x64/app/check_brindlepost.exe
fixture=build/windows-x64/tests/fixture_service.exe
[ -f "$plugin" ] && [ -f "$fixture" ] || { echo "build windows-x64 first (cmake --build --preset windows-x64)" >&2; exit 1; }
rm -rf "build/$BRINDLEPOST_PREFIX"
work=$(mktemp -d)
trap 'scripts/wine.sh wineserver -k > /dev/null 2>&1 || true; rm -rf "$work" "build/$BRINDLEPOST_PREFIX" "build/$BRINDLEPOST_PREFIX.lock"' EXIT
scripts/wine.sh cmd /c exit > /dev/null 2>&1
image="Z:$(realpath "$fixture" | tr / '\\\\')"
{
    printf 'Windows Registry Editor Version 5.00\r\n'
    for i in $(seq -f %04g "$count"); do
        printf '\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\BrindlepostOutput%s]\r\n' "$i"
        printf '"Type"=dword:00000010\r\n"Start"=dword:00000003\r\n"ErrorControl"=dword:00000001\r\n'
        printf '"ImagePath"="%s BrindlepostOutput%s"\r\n' "${image//\\/\\\\}" "$i"
        printf '"DisplayName"="Brindlepost Output Service %s"\r\n"ObjectName"="LocalSystem"\r\n' "$i"
    done
} > "$work/services.reg"
scripts/wine.sh regedit /s "Z:$(realpath "$work/services.reg" | tr / '\\\\')" > /dev/null 2>&1
# services.exe reads the services when the prefix starts.
scripts/wine.sh wineserver -k > /dev/null 2>&1 || true
scripts/wine.sh wineserver -w
scripts/wine.sh cmd /c exit > /dev/null 2>&1

Measure() { # WHAT ARGUMENTS...
    local what=$1
    shift
    scripts/wine.sh "$plugin" "$@" < /dev/null > "$work/out" 2> /dev/null || true
    python3 - "$what" "$work/out" <<'PY'
import sys
what, data = sys.argv[1], open(sys.argv[2], "rb").read()
first, _, rest = data.partition(b"\n")
lines = rest.count(b"\n")
per = f", {len(rest) / lines:.1f} a line" if lines else ""
print(f"{what}: {len(data):,} bytes: the first line {len(first) + 1:,}, the long output {len(rest):,} "
      f"in {lines:,} lines{per}")
PY
}
echo "$count services, display names of 31 characters, keys of 21:"
Measure "all of them, every one stopped, by --include" --include "BrindlepostOutput*" ""
Measure "Wine's own services, those running among them" -x "BrindlepostOutput*" --include "*" ""
Measure "all of them with --per-service" --per-service --include "BrindlepostOutput*" ""
# --list as a scheduled task would keep it: cmd.exe's redirection into a
# file, which nothing cuts; read back as JSON.
list="Z:$(realpath "$work" | tr / '\\')\\list.json"
scripts/wine.sh cmd /c "Z:$(realpath "$plugin" | tr / '\\') --list \"\" > $list" < /dev/null > /dev/null 2>&1
python3 - "$work/list.json" <<'PY'
import json, sys
data = open(sys.argv[1], "rb").read()
services = json.loads(data)
ours = sum(1 for service in services if service["key"].startswith("BrindlepostOutput"))
print(f"--list through cmd.exe into a file: {len(data):,} bytes, valid JSON, {len(services):,} services "
      f"({ours:,} of them these), {len(data) / len(services):.1f} bytes a service")
PY
