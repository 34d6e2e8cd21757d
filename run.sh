#!/usr/bin/env bash
# ./run.sh COMPUTER "SERVICE DISPLAY NAME"
# Sets up what a fresh Debian machine lacks (only what the x64 exe needs),
# builds brindlepost.exe and runs it under Wine. Set-up speaks on standard
# error; standard output and the exit status are the exe's own (Wine shows
# the status -1 to a Linux shell as 255).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/setup.sh"
InstallPackages "${BASE_PACKAGES[@]}" $(ArchPackages x64)
BuildPreset windows-x64 brindlepost
exec "$root/scripts/wine.sh" "$root/build/windows-x64/app/brindlepost.exe" "$@"
