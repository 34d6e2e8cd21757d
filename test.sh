#!/usr/bin/env bash
# ./test.sh: every test but the kill loop (tests/host/kill-loop.sh, too slow
# for it). Sets up what a fresh Debian machine lacks, then builds the native
# presets (native, native-tsan) and every architecture of
# cmake/architectures.txt while it makes the Wine prefixes the checks run
# in, all at once, and runs
#   1. the static checks (clang-tidy, cppcheck, the calls MSVC deprecates,
#      actionlint on the workflow), beside 3, their output shown when they
#      end,
#   2. the unit tests on Linux under AddressSanitizer and UBSan, then under
#      ThreadSanitizer, with the probe that proves the fake's own locks
#      hide no race of the plugin's (tests/race),
#   3. every ctest check of every architecture Wine runs here, in one ctest
#      run over their builds (build/suite), as many at once as there are
#      cores: the cases of e2e_tests.exe, the MSI under Wine's msiexec in a
#      prefix of its own among them. What checks share (a Wine prefix, the
#      nagios account's) is declared in tests/CMakeLists.txt, so none runs
#      beside another that uses the same.
# It ends saying how long it took.
# CONTRIBUTING.md's table lists the ctest checks in ctest's order and says
# what each proves; its contributing_table check holds the table to what
# ctest -N lists.
# The checks that ctest runs beside the test programs live in tests/host,
# tests/release, tests/installer, tests/docs and tests/agents; scripts/
# holds what a maintainer runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
mapfile -t arches < <(Architectures)
mapfile -t wine_arches < <(WineArchitectures)
prefixes=()
for arch in "${wine_arches[@]}"; do
    prefixes+=("$(SuitePrefix "$arch")" "$(RunnerPrefix "$arch")")
done

background=()
# Whatever happens, nothing of this run is left running: its background
# jobs, and what runs in its prefixes (the suite's wine_stop checks end
# those when it runs to its end). Then the time it took.
Finish() {
    local status=$? pid
    for pid in "${background[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    for prefix in "${prefixes[@]}"; do
        [ ! -d "build/$prefix" ] || WINEPREFIX="$root/build/$prefix" wineserver -k > /dev/null 2>&1 || true
    done
    local verdict=passed
    [ "$status" -eq 0 ] || verdict="failed (status $status)"
    echo "./test.sh: $verdict in $((SECONDS / 60)) min $((SECONDS % 60)) s on $(nproc) cores"
}
trap Finish EXIT

# Background COMMAND...: runs it beside what follows; Await waits for the
# ones started so far, and fails if any did.
Background() {
    "$@" &
    background+=($!)
}
Await() {
    local pid status=0
    for pid in "${background[@]}"; do
        wait "$pid" || status=1
    done
    background=()
    return "$status"
}

InstallPackages "${BASE_PACKAGES[@]}" "${NATIVE_PACKAGES[@]}" "${AGENT_PACKAGES[@]}" \
    "${READER_PACKAGES[@]}" "${MSI_PACKAGES[@]}" $(ArchPackages "${arches[@]}")
EnsureActionlint
for prefix in "${prefixes[@]}"; do
    Background env BRINDLEPOST_PREFIX="$prefix" bash -c 'source scripts/wine-env.sh && EnsureWinePrefix'
done
Background BuildPreset native
Background BuildPreset native-tsan
for arch in "${arches[@]}"; do
    Background BuildPreset "windows-$arch"
done
Await

Background nice -n 10 bash -c 'scripts/static-checks.sh > build/logs/static-checks.log 2>&1'
static=${background[-1]}
ctest --preset native
ctest --preset native-tsan
# One ctest run over every architecture's build.
mkdir -p build/suite
{
    echo "# Written by ./test.sh: every architecture Wine runs here, in one ctest run."
    for arch in "${wine_arches[@]}"; do
        echo "subdirs(\"$root/build/windows-$arch\")"
    done
} > build/suite/CTestTestfile.cmake
suite=0
ctest --test-dir build/suite --parallel "$(nproc)" --output-on-failure || suite=$?
echo "static checks (scripts/static-checks.sh; log: build/logs/static-checks.log):"
status=0
wait "$static" || status=$?
background=()
cat build/logs/static-checks.log
[ "$status" -eq 0 ] || exit "$status"
exit "$suite"
