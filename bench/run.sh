#!/usr/bin/env bash
# bench/run.sh: what a check costs, measured, not asserted. Prints the wall
# time of a check against the floor (with 1 and with 1,000 more services
# registered), the exe's size and imported DLLs for both architectures, and
# the service-control requests per check counted through the fake.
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
    exe="build/windows-$arch/app/brindlepost.exe"
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
    echo "brindlepost.exe $arch: $(stat -c %s "$exe") bytes; imports: $dlls"
done
echo
echo "service-control requests per check (through the fake):"
scripts/wine.sh build/windows-x64/bench/count_requests.exe | tr -d '\r'
echo

source scripts/wine-env.sh
EnsureWinePrefix
export BRINDLEPOST_EXE="$root/build/windows-x64/app/brindlepost.exe"
export FLOOR_EXE="$root/build/windows-x64/bench/floor.exe"
export FIXTURE_SERVICE_EXE="$root/build/windows-x64/tests/fixture_service.exe"
export WINE_SH="$root/scripts/wine.sh"
export E2E_WORK="$root/build/bench"
mkdir -p "$E2E_WORK"
python3 bench/bench.py
