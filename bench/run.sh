#!/usr/bin/env bash
# bench/run.sh: what a check costs, measured, not asserted. Prints the wall
# time of a check against the floor (with 1 and with 1,000 more services
# registered), the exe's size and imported DLLs for both architectures, and
# the service-control requests per check counted through the fake, and how
# long check_brindlepost.exe -t 2 takes to answer a service manager that
# never answers (services.exe stopped with SIGSTOP, resumed after).
# BENCH_ROUNDS sets the number of interleaved rounds (default 40).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/setup.sh
mapfile -t arches < <(WineArchitectures)
InstallPackages "${BASE_PACKAGES[@]}" $(ArchPackages "${arches[@]}")
for arch in "${arches[@]}"; do
    BuildPreset "windows-$arch"
done

for arch in "${arches[@]}"; do
    for exe in build/windows-"$arch"/app/brindlepost.exe build/windows-"$arch"/app/check_brindlepost.exe; do
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
        echo "$(basename "$exe") $arch: $(stat -c %s "$exe") bytes; imports: $dlls"
    done
done
echo
echo "service-control requests per check (through the fake):"
scripts/wine.sh build/windows-x64/bench/count_requests.exe | tr -d '\r'
echo

trap 'scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
(source scripts/wine-env.sh && StartPersistentWine)
scripts/wine.sh build/windows-x64/bench/bench.exe build/windows-x64/app/brindlepost.exe \
    "${BENCH_ROUNDS:-40}" < /dev/null | tr -d '\r'

echo
manager=$(source scripts/wine-env.sh && ManagerPid)
trap 'kill -CONT "$manager" 2> /dev/null || true; scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
kill -STOP "$manager"
scripts/wine.sh build/windows-x64/bench/bench.exe --hung build/windows-x64/app/check_brindlepost.exe \
    "" 5 < /dev/null | tr -d '\r'
kill -CONT "$manager"

# Icinga 2 scheduling the plugin, as the nagios account.
if [ "$(id -u)" -eq 0 ]; then
    InstallPackages "${AGENT_PACKAGES[@]}"
    echo
    bench/icinga2.sh "${BENCH_ICINGA_EACH:-10}" "${BENCH_ICINGA_SECONDS:-60}"
fi
