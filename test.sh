#!/usr/bin/env bash
# ./test.sh: every test. Sets up what a fresh Debian machine lacks, builds
# the native preset and every architecture of cmake/architectures.txt, then
# runs
#   1. the static checks (clang-tidy, cppcheck, actionlint on the workflow),
#   2. the unit tests on Linux under AddressSanitizer and UBSan,
#   3. for each architecture Wine runs here: the unit tests as a Windows
#      program, the exe's version resource and manifest, the imports and
#      size of both shipped exes, a second build that must give the same exe
#      bytes, each case of e2e_tests.exe (the built brindlepost.exe and
#      check_brindlepost.exe against Wine's service manager), the whole
#      suite with Wine's Spooler running and killed midway, signing, and
#      the MSI under Wine's msiexec in a prefix of its own (its tables,
#      install, uninstall, upgrade, downgrade refused, repair);
#      for x64 also run.sh as a Linux caller sees it, the release (two runs
#      that must give the same bytes, its manifests, signing, the
#      changelog), the README against the shipped CheckCommand, the
#      workflow's Windows steps rehearsed under Wine, and the wrapper under
#      real NRPE and Icinga 2 as the nagios account.
# CONTRIBUTING.md says what each proves and how long it takes.
# The checks that ctest runs beside the test programs live in tests/host,
# tests/release and tests/agents; scripts/ holds what a maintainer runs.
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
