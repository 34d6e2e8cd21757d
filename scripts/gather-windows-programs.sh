#!/usr/bin/env bash
# scripts/gather-windows-programs.sh OUT: the Windows programs of every
# architecture of cmake/architectures.txt, as the workflow's Windows jobs
# run them, from a tree that ./test.sh built: OUT/windows-ARCH/ holds the
# two shipped exes beside every test and benchmark program, and
# OUT/googletest-src the GoogleTest sources the MSVC job builds with.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: gather-windows-programs.sh OUT}
source "$root/scripts/setup.sh"
mkdir -p "$out"
for arch in $(Architectures); do
    build="$root/build/windows-$arch"
    mkdir -p "$out/windows-$arch"
    cp "$build/app/"*.exe "$build/tests/"*.exe "$build/bench/"*.exe "$out/windows-$arch/"
done
rm -rf "$out/googletest-src"
cp -r /usr/src/googletest "$out/googletest-src"
