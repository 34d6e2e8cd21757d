#!/usr/bin/env bash
# ./release.sh: builds both architectures from clean and writes
#   dist/brindlepost-VERSION-win64.zip, dist/brindlepost-VERSION-win32.zip
#   dist/SHA256SUMS
# Each zip holds brindlepost.exe and README.md.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
InstallPackages "${WINDOWS_PACKAGES[@]}"

rm -rf build/release dist
mkdir -p dist
for preset in windows-x64 windows-x86; do
    out="build/release/$preset"
    log="build/release-$preset.log"
    : > "$log"
    Logged "$log" cmake --preset "$preset" -B "$out" -DBRINDLEPOST_TESTS=OFF
    Logged "$log" cmake --build "$out"
    Logged "$log" cpack --config "$out/CPackConfig.cmake" -B "$root/dist"
done
rm -rf dist/_CPack_Packages
(cd dist && sha256sum -- *.zip > SHA256SUMS)
ls -l dist
cat dist/SHA256SUMS
