#!/usr/bin/env bash
# scripts/check.sh NAME...: runs checks of ./test.sh by the names
# CONTRIBUTING.md's table gives them, from any clone, fresh or built:
#   static-checks   scripts/static-checks.sh (the native and x64 builds first)
#   native          the native preset's unit tests, under ASan and UBSan
#   ARCH/CHECK      that architecture's ctest check: x64/release,
#                   x86/msi_package, x64/States/StateTest.Reports/Running
#   CHECK           that check of each architecture Wine runs that has it
# A * in CHECK stands for any characters (quote it: 'x64/Fleet*').
# It installs what ./test.sh installs and the machine lacks, builds the
# presets the names need, and runs exactly those checks with ctest in that
# build, which adds what they require: wine_start and wine_stop around a
# check in a Wine prefix (the prefixes made when missing), e2e_standalone
# before workflow_rehearsal. It ends saying how long it took.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
[ $# -gt 0 ] || { sed -n '2,14s/^# \{0,1\}//p' "$0" >&2; exit 2; }
source scripts/setup.sh
mapfile -t arches < <(Architectures)
mapfile -t wine_arches < <(WineArchitectures)

static=false
native=false
checks=()
for name in "$@"; do
    case $name in
        static-checks) static=true ;;
        native) native=true ;;
        */*)
            [[ " ${wine_arches[*]} " == *" ${name%%/*} "* ]] \
                || { echo "$name: ${name%%/*} is no architecture Wine runs here (${wine_arches[*]})" >&2; exit 2; }
            checks+=("$name")
            ;;
        *)
            for arch in "${wine_arches[@]}"; do
                checks+=("$arch/$name")
            done
            ;;
    esac
done

InstallPackages "${BASE_PACKAGES[@]}" "${NATIVE_PACKAGES[@]}" "${AGENT_PACKAGES[@]}" \
    "${MSI_PACKAGES[@]}" $(ArchPackages "${arches[@]}")
! $static || EnsureActionlint
! $static && ! $native || BuildPreset native
! $static || BuildPreset windows-x64
for arch in "${wine_arches[@]}"; do
    [[ " ${checks[*]} " != *" $arch/"* ]] || BuildPreset "windows-$arch"
done

status=0
if $native; then
    ctest --preset native || status=1
fi
if $static; then
    scripts/static-checks.sh || status=1
fi
# Regex ARCH/CHECK: a ctest regular expression for exactly that name,
# taken literally but for "*".
Regex() {
    echo "^$(sed -e 's/[][\.^$+?(){}|]/\\&/g' -e 's/[*]/.*/g' <<< "$1")\$"
}
# Each name must name a check of some architecture; each architecture's
# run is one ctest over the names it has.
declare -A wanted=()
for check in "${checks[@]}"; do
    listed=$(ctest --test-dir "build/windows-${check%%/*}" -N -R "$(Regex "$check")")
    if grep -q '^ *Test *#' <<< "$listed"; then
        wanted[${check%%/*}]+="|$(Regex "$check")"
    fi
done
for name in "$@"; do
    [ "$name" != static-checks ] && [ "$name" != native ] || continue
    found=false
    for check in "${checks[@]}"; do
        [ "$check" = "$name" ] || [ "${check#*/}" = "$name" ] || continue
        [[ ${wanted[${check%%/*}]:-} != *"|$(Regex "$check")"* ]] || found=true
    done
    $found || { echo "no check is named $name (ctest --test-dir build/windows-x64 -N lists them)" >&2; status=1; }
done
for arch in "${wine_arches[@]}"; do
    [ -n "${wanted[$arch]:-}" ] || continue
    ctest --test-dir "build/windows-$arch" -R "${wanted[$arch]#|}" --parallel "$(nproc)" --output-on-failure \
        || status=1
done
echo "scripts/check.sh $*: $([ "$status" -eq 0 ] && echo passed || echo failed) in $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit "$status"
