#!/usr/bin/env bash
# check-release.sh: ./release.sh run in two copies of the tree, in different
# folders, gives byte-identical zips, SHA256SUMS and manifests; the manifests
# describe the zips beside them; and the manifest check itself rejects a
# manifest that describes the wrong zip.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
url=https://downloads.example.org/brindlepost/v1.0.0
version=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d "$root/build/release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The commit's time, taken here: the copies carry no .git.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export RELEASE_BASE_URL=$url
unset SIGN_PFX SIGN_PASSWORD_FILE

for copy in first second; do
    mkdir -p "$work/$copy"
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$work/$copy" -xf -
    (cd "$work/$copy" && ./release.sh > "$work/$copy.log" 2>&1) || { cat "$work/$copy.log"; exit 1; }
done
diff -r "$work/first/dist" "$work/second/dist"
echo "two release runs: identical bytes in $(find "$work/first/dist" -type f | wc -l) files"

Check() {
    /usr/bin/python3 "$root/tests/release/check-manifests.py" "$1" "$url" "$version" "$root/cmake/architectures.txt"
}
Check "$work/first/dist"

# Each mistake, made in a copy of the release, must be caught.
dist="$work/first/dist"
installer="winget/Brindlepost.Brindlepost.installer.yaml"
x64=$(sha256sum "$dist/brindlepost-$version-win64.zip" | cut -c1-64)
x86=$(sha256sum "$dist/brindlepost-$version-win32.zip" | cut -c1-64)
mistakes=(
    "the x64 winget hash is the x86 zip's|sed -i 's/${x64^^}/${x86^^}/' $installer"
    "the x86 winget URL names the x64 zip|sed -i 's/-win32.zip/-win64.zip/' $installer"
    "the nested exe is not the one in the zip|sed -i 's/RelativeFilePath: brindlepost.exe/RelativeFilePath: bin\\\\brindlepost.exe/' $installer"
    "the scoop 32bit hash is the 64bit zip's|sed -i 's/$x86/$x64/' scoop/brindlepost.json"
    "SHA256SUMS is of an older zip|sed -i '1s/^./0/' SHA256SUMS"
)
for mistake in "${mistakes[@]}"; do
    rm -rf "$work/mistake"
    cp -r "$dist" "$work/mistake"
    (cd "$work/mistake" && eval "${mistake#*|}")
    if Check "$work/mistake" > "$work/mistake.log"; then
        echo "not caught: ${mistake%%|*}"
        exit 1
    fi
    echo "caught: ${mistake%%|*}: $(head -1 "$work/mistake.log")"
done
