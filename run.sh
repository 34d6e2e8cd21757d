#!/usr/bin/env bash
# ./run.sh COMPUTER "SERVICE DISPLAY NAME"
# Sets up what a fresh Debian machine lacks, builds brindlepost.exe and runs
# it under Wine. Its standard output and exit status pass through unchanged
# (Wine shows the status -1 to a Linux shell as 255).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/setup.sh"
InstallPackages "${WINDOWS_PACKAGES[@]}"
BuildPreset windows-x64 brindlepost
exec "$root/scripts/wine.sh" "$root/build/windows-x64/app/brindlepost.exe" "$@"
