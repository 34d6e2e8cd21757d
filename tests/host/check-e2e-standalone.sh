#!/usr/bin/env bash
# check-e2e-standalone.sh E2E-TESTS-EXE BRINDLEPOST-EXE
# The end-to-end suite as one program, as someone runs it by hand, from the
# exe's folder, naming it there (e2e_tests.exe .\brindlepost.exe): it
# passes with Wine's Spooler running (it depends on no built-in service);
# killed while its load test has a fixture service running, it leaves that
# service registered but no program of its own running (its job ends them);
# run again, it removes the leftover, passes, and leaves no fixture service
# behind.
# Once all of that passed, the first run is recorded in the build's
# runs/e2e_tests.exe.run: the program and the bytes of every program in its
# folder and the exe's, the arguments, the status and GoogleTest's summary.
# workflow_rehearsal takes that record for the workflow's step of the same
# command, on the same bytes, instead of running it again (and removes it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
e2e=$(realpath "$1")
exe=$(realpath "$2")
wine="$root/scripts/wine.sh"
source "$root/scripts/wine-env.sh"
work=$(mktemp -d "$root/build/interrupted.XXXXXX")
trap 'rm -rf "$work"' EXIT
records="$(dirname "$(dirname "$e2e")")/runs"
record="$records/$(basename "$e2e").run"
mkdir -p "$records"
rm -f "$record"
cd "$(dirname "$exe")"
named=".\\$(basename "$exe")"

"$wine" net start spooler > /dev/null 2>&1 < /dev/null || true
"$wine" sc query spooler < /dev/null 2> /dev/null | grep -q 'STATE *: 4' \
    || { echo "Wine's Spooler did not start"; exit 1; }
status=0
"$wine" "$e2e" "$named" > "$work/spooler.log" 2>&1 < /dev/null || status=$?
"$wine" net stop spooler > /dev/null 2>&1 < /dev/null || true
[ "$status" -eq 0 ] || { cat "$work/spooler.log"; exit 1; }
echo "with Wine's Spooler running: $(grep '^\[  PASSED' "$work/spooler.log")"

# wine.sh and Wine's own launcher exec, so $! becomes the suite's process.
"$wine" "$e2e" "$named" --gtest_filter='Load.*' > "$work/killed.log" 2>&1 < /dev/null &
suite=$!
for _ in $(seq 200); do
    grep -q '^\[ RUN' "$work/killed.log" && break
    sleep 0.05
done
kill -KILL "$suite"
wait "$suite" || true
AwaitNoPrefixPrograms 10
echo "programs of the killed run still running: 0"
left=$(RegisteredFixtures)
echo "fixture services left by the killed run: $left"
[ "$left" -gt 0 ] || { echo "the killed run left nothing to clean up; the check proves nothing"; exit 1; }

"$wine" "$e2e" "$named" > "$work/again.log" 2>&1 < /dev/null || { cat "$work/again.log"; exit 1; }
grep -E '^removed|^\[  PASSED' "$work/again.log"
left=$(RegisteredFixtures)
echo "fixture services left after the run that followed: $left"
[ "$left" -eq 0 ] || { echo "that run's output:"; cat "$work/again.log"; exit 1; }

Sha() {
    sha256sum < "$1" | cut -c1-64
}
{
    printf 'check\te2e_standalone\n'
    printf 'program\t%s\t%s\n' "$(basename "$e2e")" "$(Sha "$e2e")"
    printf 'argument\t%s\n' "$named"
    for file in "$(dirname "$e2e")"/*.exe "$(dirname "$exe")"/*.exe; do
        printf 'file\t%s\t%s\n' "$(basename "$file")" "$(Sha "$file")"
    done
    printf 'status\t0\n'
    printf 'summary\t%s\n' "$(grep '^\[  PASSED' "$work/spooler.log" | tr -d '\r')"
} > "$record.new"
mv "$record.new" "$record"
echo "the run with Wine's Spooler running, recorded for workflow_rehearsal: ${record#"$root"/}"
