#!/usr/bin/env bash
# ./test.sh: every test but the kill loop (tests/host/kill-loop.sh, too slow
# for it). Sets up what a fresh Debian machine lacks, builds the native
# preset and every architecture of cmake/architectures.txt, then runs
#   1. the static checks (clang-tidy, cppcheck, the calls MSVC deprecates,
#      actionlint on the workflow),
#   2. the unit tests on Linux under AddressSanitizer and UBSan,
#   3. every ctest check of every architecture Wine runs here, in one ctest
#      run over their builds (build/suite), as many at once as there are
#      cores: the cases of e2e_tests.exe, the MSI under Wine's msiexec in a
#      prefix of its own among them. What checks share (a Wine prefix, the
#      nagios account's) is declared in tests/CMakeLists.txt, so none runs
#      beside another that uses the same.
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
InstallPackages "${BASE_PACKAGES[@]}" "${NATIVE_PACKAGES[@]}" "${AGENT_PACKAGES[@]}" \
    "${MSI_PACKAGES[@]}" $(ArchPackages "${arches[@]}")
EnsureActionlint
BuildPreset native
for arch in "${arches[@]}"; do
    BuildPreset "windows-$arch"
done

scripts/static-checks.sh
ctest --preset native
# Nothing of the prefixes is left running, whatever happens in the suite
# (its wine_stop checks end them when it runs to its end).
StopWine() {
    local arch prefix
    for arch in "${wine_arches[@]}"; do
        for prefix in "$(SuitePrefix "$arch")" "$(RunnerPrefix "$arch")"; do
            [ ! -d "build/$prefix" ] || WINEPREFIX="$root/build/$prefix" wineserver -k > /dev/null 2>&1 || true
        done
    done
}
trap StopWine EXIT
# One ctest run over every architecture's build.
mkdir -p build/suite
{
    echo "# Written by ./test.sh: every architecture Wine runs here, in one ctest run."
    for arch in "${wine_arches[@]}"; do
        echo "subdirs(\"$root/build/windows-$arch\")"
    done
} > build/suite/CTestTestfile.cmake
ctest --test-dir build/suite --parallel "$(nproc)" --output-on-failure
