#!/usr/bin/env bash
# check-interrupted-e2e.sh E2E-TESTS-EXE BRINDLEPOST-EXE
# Kills the end-to-end suite while its load test has a fixture service
# running, checks that the service is still registered, then runs the whole
# suite again: it must remove that leftover, pass, and leave no fixture
# service behind.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
e2e=$1
exe=$2
wine="$root/scripts/wine.sh"
work=$(mktemp -d "$root/build/interrupted.XXXXXX")
trap 'rm -rf "$work"' EXIT

Fixtures() {
    "$wine" reg query 'HKLM\System\CurrentControlSet\Services' < /dev/null 2> /dev/null \
        | tr -d '\r' | grep -c 'Services\\BrindlepostE2E' || true
}

# wine.sh and Wine's own launcher exec, so $! becomes the suite's process.
"$wine" "$e2e" "$exe" --gtest_filter='Load.*' > "$work/killed.log" 2>&1 < /dev/null &
suite=$!
for _ in $(seq 200); do
    grep -q '^\[ RUN' "$work/killed.log" && break
    sleep 0.05
done
kill -KILL "$suite"
wait "$suite" || true
left=$(Fixtures)
echo "fixture services left by the killed run: $left"
[ "$left" -gt 0 ] || { echo "the killed run left nothing to clean up; the check proves nothing"; exit 1; }

"$wine" "$e2e" "$exe" > "$work/again.log" 2>&1 < /dev/null || { cat "$work/again.log"; exit 1; }
grep -E '^removed|^\[  PASSED' "$work/again.log"
left=$(Fixtures)
echo "fixture services left after the run that followed: $left"
[ "$left" -eq 0 ]
