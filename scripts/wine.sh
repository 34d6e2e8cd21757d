#!/usr/bin/env bash
# Runs a Windows program under Wine in one of the project's own prefixes,
# inside the build tree (build/wine, or the one BRINDLEPOST_PREFIX names:
# scripts/wine-env.sh), making the prefix first if it is missing. CMake uses
# this as the emulator for the Windows test executables; run.sh uses it for
# the command.
#   scripts/wine.sh PROGRAM.exe ARGS...   a Windows program
#   scripts/wine.sh wineserver ARGS...    the prefix's wineserver (-p, -k, -w)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
EnsureWinePrefix
if [ "${1-}" = wineserver ]; then
    shift
    exec wineserver "$@"
fi
exec wine "$@"
