#!/usr/bin/env bash
# ./test.sh: every test. Sets up what a fresh Debian machine lacks, builds
# the native, x64 and x86 presets, then runs
#   1. the static checks (clang-tidy, cppcheck),
#   2. the unit tests on Linux under AddressSanitizer and UBSan,
#   3. for x64 and for x86: the unit tests as a Windows program under Wine,
#      the exe's version resource and manifest, a second build that must
#      give the same exe bytes, and the end-to-end suite:
#      the built brindlepost.exe against Wine's service manager.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
InstallPackages "${NATIVE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
BuildPreset native
BuildPreset windows-x64
BuildPreset windows-x86

scripts/static-checks.sh
ctest --preset native
# Nothing of the prefix is left running, whatever happens in the suite.
trap 'scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
ctest --preset windows-x64
ctest --preset windows-x86
