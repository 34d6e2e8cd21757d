#!/usr/bin/env bash
# check-reproducible.sh TOOLCHAIN-FILE ARCH EXE
# Builds brindlepost.exe a second time from a copy of the sources in another
# folder, with another build folder, and fails unless the two exes are the
# same bytes: no timestamp and no absolute path may reach the binary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain=$1
arch=$2
exe=$3
work=$(mktemp -d "$root/build/reproduce.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/elsewhere-src"
tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$work/elsewhere-src" -xf -
# The project's own toolchain files are taken from the copy too.
case $toolchain in
    "$root"/*) toolchain="$work/elsewhere-src/${toolchain#"$root"/}" ;;
esac
cmake -S "$work/elsewhere-src" -B "$work/other-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRINDLEPOST_ARCH="$arch" -DBRINDLEPOST_TESTS=OFF > "$work/configure.log" 2>&1 \
    || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/other-build" --target brindlepost > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
if cmp "$exe" "$work/other-build/app/brindlepost.exe"; then
    echo "reproducible: $(sha256sum < "$exe" | cut -c1-64) $(basename "$(dirname "$(dirname "$exe")")")"
else
    echo "the second build differs from $exe"
    exit 1
fi
