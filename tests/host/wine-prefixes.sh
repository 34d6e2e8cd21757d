#!/usr/bin/env bash
# tests/host/wine-prefixes.sh start|stop PREFIX...: the Wine prefixes
# build/PREFIX, for the checks ctest runs in them (tests/CMakeLists.txt's
# wine_start and wine_stop, the set-up and clean-up of the fixture those
# checks require). start makes each prefix that is missing or out of date
# and starts its one persistent wineserver, with Wine's background
# processes, away from ctest's pipes (StartPersistentWine); stop ends each
# server and everything still running in its prefix. The prefixes are
# handled at once, each in a process of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
action=${1:?usage: wine-prefixes.sh start|stop PREFIX...}
shift

# One PREFIX: what the action does to it, said in a line.
Act() {
    export BRINDLEPOST_PREFIX=$1
    source "$root/scripts/wine-env.sh"
    case $action in
        start)
            StartPersistentWine
            local manager
            manager=$(ManagerPid) || { echo "build/$1: no services.exe runs after its start"; return 1; }
            echo "build/$1: its wineserver runs, and services.exe (pid $manager)"
            ;;
        stop)
            wineserver -k > /dev/null 2>&1 || true
            wineserver -w
            echo "build/$1: its wineserver and everything in the prefix ended"
            ;;
        *)
            echo "wine-prefixes.sh: no action $action (start or stop)" >&2
            return 2
            ;;
    esac
}

pids=()
for prefix in "$@"; do
    Act "$prefix" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit "$status"
