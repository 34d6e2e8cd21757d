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
# Under load Wine's launcher now and then loses a start before the program
# runs, and says so in start.exe's words with status 1 (the agent checks
# see it too: tests/agents/agent-env.sh). With BRINDLEPOST_RELAUNCH_LOST=1,
# as the test programs ctest runs have it, such a start is made again, up
# to three times, saying so on standard error; the program's own output is
# then passed on whole, after it ends.
if [ "${BRINDLEPOST_RELAUNCH_LOST-}" != 1 ]; then
    exec wine "$@"
fi
lost='Application could not be started, or no application associated with the specified file.'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
    status=0
    wine "$@" > "$out" 2> "$err" || status=$?
    said=$(cat "$out" "$err" | tr -d '\r' | sed -e '/^$/d' -e '/^ShellExecuteEx failed: /d')
    if [ "$status" -eq 1 ] && [ "$said" = "$lost" ]; then
        echo "wine.sh: Wine lost the start of $1 (attempt $attempt); made again" >&2
        continue
    fi
    break
done
cat "$out"
cat "$err" >&2
exit "$status"
