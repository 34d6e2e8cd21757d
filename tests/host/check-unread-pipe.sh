#!/usr/bin/env bash
# tests/host/check-unread-pipe.sh PATH/TO/check_brindlepost.exe
#   check_brindlepost.exe writing to a pipe that nobody reads: an answer
#   larger than the pipe holds (a stopped fixture and 2,000 names that are
#   no service, some 167 KB), its standard output a FIFO that this script
#   holds open and never reads. The write blocks; the process must still
#   end once -t is up, with the answer's own code (2, CRITICAL), and what
#   the pipe took must be the answer's beginning. The bound asserted is
#   generous; without it the plugin would wait for ever.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
plugin=$(realpath "${1:?usage: check-unread-pipe.sh PATH/TO/check_brindlepost.exe}")
source "$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
EnsureWinePrefix
fixture=$(WindowsPath "$(dirname "$plugin")/../tests/fixture_service.exe")
key=BrindlepostE2EUnread
display=bpUnread
limit=60
slack=15
work=$(mktemp -d "$root/build/unread.XXXXXX")
trap 'exec 3>&- 3<&-; wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true; rm -rf "$work"' EXIT

wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true
wine sc create "$key" binPath= "$fixture $key" DisplayName= "$display" > "$work/sc.log" 2>&1 < /dev/null \
    || { echo "cannot register $key:"; tr -d '\r' < "$work/sc.log"; exit 1; }
names=("$display")
for i in $(seq 2000); do
    names+=("bpNo$i")
done

# The same check to a file first: how large the answer is, and how long it
# takes here; -t is then twice that and 4 s more, so that the check settles
# in time and only the pipe can hold the process.
began=$(date +%s.%N)
status=0
wine "$plugin" -t "$limit" "" "${names[@]}" > "$work/answer" 2> /dev/null < /dev/null || status=$?
took=$(awk -v began="$began" -v ended="$(date +%s.%N)" 'BEGIN { printf "%.2f", ended - began }')
bytes=$(stat -c %s "$work/answer")
echo "to a file: status $status after $took s, $bytes bytes"
[ "$status" -eq 2 ] || { echo "status $status, not 2:"; head -c 300 "$work/answer"; exit 1; }
[ "$bytes" -gt 131072 ] || { echo "the answer ($bytes bytes) fits in a pipe"; exit 1; }
seconds=$(awk -v took="$took" 'BEGIN { printf "%d", 2 * took + 4 }')

mkfifo "$work/pipe"
exec 3<> "$work/pipe"
began=$(date +%s.%N)
status=0
timeout "$limit" wine "$plugin" -t "$seconds" "" "${names[@]}" > "$work/pipe" 2> /dev/null < /dev/null \
    || status=$?
took=$(awk -v began="$began" -v ended="$(date +%s.%N)" 'BEGIN { printf "%.2f", ended - began }')
timeout 2 cat <&3 > "$work/taken" || true
exec 3>&- 3<&-
taken=$(stat -c %s "$work/taken")
echo "to a pipe nobody reads: status $status after $took s (-t $seconds), the pipe took $taken bytes"
failures=0
[ "$status" -eq 2 ] || { echo "  status $status, not the answer's 2"; failures=$((failures + 1)); }
awk -v took="$took" -v least="$seconds" -v most="$((seconds + slack))" \
    'BEGIN { exit !(took >= least && took < most) }' \
    || { echo "  took $took s, not from $seconds to under $((seconds + slack))"; failures=$((failures + 1)); }
# The first line holds the check's duration, which differs from run to run.
tail -n +2 "$work/taken" > "$work/taken.rest"
tail -n +2 "$work/answer" > "$work/answer.rest"
rest=$(stat -c %s "$work/taken.rest")
[ "$taken" -gt 0 ] && [ "$taken" -lt "$bytes" ] && head -c 11 "$work/taken" | grep -qx 'CRITICAL - ' \
    && cmp -s -n "$rest" "$work/taken.rest" "$work/answer.rest" \
    || { echo "  the pipe holds $taken bytes, not the answer's beginning"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "a reader that never reads holds the plugin no longer than -t"
