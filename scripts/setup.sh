# Sourced by run.sh and test.sh: installs what a fresh Debian machine lacks
# and builds a preset. Whatever is already there is skipped.

SETUP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$SETUP_ROOT/build"

# Debian packages each build needs.
NATIVE_PACKAGES=(cmake ninja-build g++ googletest python3 clang-tidy cppcheck)
# wine32 runs the 32-bit build; Debian ships it as an i386 package.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686 googletest python3
                  wine wine64 wine32:i386)

InstallPackages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

# Logged LOG COMMAND...: runs the command from the project's root with its
# output added to LOG, and shows the whole log only if it fails.
Logged() {
    local log=$1
    shift
    (cd "$SETUP_ROOT" && "$@") >> "$log" 2>&1 || { cat "$log" >&2; return 1; }
}

# BuildPreset PRESET [TARGET]: configures once, then builds what changed.
BuildPreset() {
    local preset=$1 log="$SETUP_ROOT/build/build-$1.log"
    shift
    : > "$log"
    if [ ! -f "$SETUP_ROOT/build/$preset/CMakeCache.txt" ]; then
        Logged "$log" cmake --preset "$preset"
    fi
    local target=()
    [ $# -gt 0 ] && target=(--target "$@")
    Logged "$log" cmake --build --preset "$preset" "${target[@]}"
}
