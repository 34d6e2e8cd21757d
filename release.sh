#!/usr/bin/env bash
# ./release.sh: builds both architectures from clean and writes
#   dist/brindlepost-VERSION-win64.zip, dist/brindlepost-VERSION-win32.zip
#   dist/SHA256SUMS
# Each zip holds brindlepost.exe and README.md.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
mkdir -p build
InstallPackages "${WINDOWS_PACKAGES[@]}"

rm -rf build/release dist
mkdir -p dist
for preset in windows-x64 windows-x86; do
    out="build/release/$preset"
    cmake --preset "$preset" -B "$out" -DBRINDLEPOST_TESTS=OFF > "build/release-$preset.log" 2>&1 \
        || { cat "build/release-$preset.log" >&2; exit 1; }
    cmake --build "$out" >> "build/release-$preset.log" 2>&1 \
        || { cat "build/release-$preset.log" >&2; exit 1; }
    (cd "$out" && cpack -B "$root/dist" >> "$root/build/release-$preset.log" 2>&1) \
        || { cat "build/release-$preset.log" >&2; exit 1; }
done
rm -rf dist/_CPack_Packages
(cd dist && sha256sum -- *.zip > SHA256SUMS)
ls -l dist
cat dist/SHA256SUMS
