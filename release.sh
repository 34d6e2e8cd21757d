#!/usr/bin/env bash
# ./release.sh: builds every architecture of cmake/architectures.txt from
# clean and writes
#   dist/brindlepost-VERSION-ZIP.zip   (ZIP: win64, win32, ... from that list)
#   dist/SHA256SUMS
# Each zip holds brindlepost.exe and README.md. Two runs on one commit give
# the same bytes: the exe is reproducible, and the zips take their entry times
# from the commit, their entry order and modes from this script.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
mapfile -t arches < <(Architectures)
InstallPackages "${BASE_PACKAGES[@]}" zip $(ArchPackages "${arches[@]}")

version=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The commit's own time, so a rebuild of the same commit stamps the same.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}

rm -rf build/release dist
mkdir -p dist
for arch in "${arches[@]}"; do
    out="build/release/windows-$arch"
    log="$SETUP_LOGS/release-$arch.log"
    : > "$log"
    echo "Building the $arch release (log: build/logs/release-$arch.log)" >&2
    Logged "$log" cmake --preset "windows-$arch" -B "$out" -DBRINDLEPOST_TESTS=OFF
    Logged "$log" cmake --build "$out"

    stage="$out/stage"
    mkdir -p "$stage"
    files=(brindlepost.exe README.md)
    cp "$out/app/brindlepost.exe" README.md "$stage/"
    chmod 0644 "${files[@]/#/$stage/}"
    touch -d "@$epoch" "${files[@]/#/$stage/}"
    zip_name="brindlepost-$version-$(ArchField "$arch" 2).zip"
    # -X: no extra fields (owner, times beyond the DOS one); UTC, so the DOS
    # time does not follow the machine's time zone.
    (cd "$stage" && TZ=UTC zip -X -D -q "$root/dist/$zip_name" "${files[@]}")
done
(cd dist && sha256sum -- *.zip > SHA256SUMS)
ls -l dist
cat dist/SHA256SUMS
