#!/usr/bin/env bash
# ./test.sh: every test but the kill loop (tests/host/kill-loop.sh, too slow
# for it). Sets up what a fresh Debian machine lacks, builds the native
# preset and every architecture of cmake/architectures.txt, then runs
#   1. the static checks (clang-tidy, cppcheck, the calls MSVC deprecates,
#      actionlint on the workflow),
#   2. the unit tests on Linux under AddressSanitizer and UBSan,
#   3. for each architecture Wine runs here, every ctest check of its build,
#      in ctest's order (the cases of e2e_tests.exe first), the MSI under
#      Wine's msiexec in a prefix of its own among them.
# CONTRIBUTING.md's table lists the ctest checks in that order and says what
# each proves and how long it takes; its contributing_table check holds the
# table to what ctest -N lists.
# The checks that ctest runs beside the test programs live in tests/host,
# tests/release, tests/installer, tests/docs and tests/agents; scripts/
# holds what a maintainer runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
mapfile -t arches < <(Architectures)
InstallPackages "${BASE_PACKAGES[@]}" "${NATIVE_PACKAGES[@]}" "${AGENT_PACKAGES[@]}" \
    "${MSI_PACKAGES[@]}" $(ArchPackages "${arches[@]}")
EnsureActionlint
BuildPreset native
for arch in "${arches[@]}"; do
    BuildPreset "windows-$arch"
done

scripts/static-checks.sh
ctest --preset native
# Nothing of the prefix is left running, whatever happens in the suite.
trap 'scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
# Each test program then starts in a fraction of a second.
(source scripts/wine-env.sh && StartPersistentWine)
for arch in $(WineArchitectures); do
    ctest --preset "windows-$arch"
done
