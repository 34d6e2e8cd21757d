#!/usr/bin/env bash
# tests/host/check-hung-manager.sh PATH/TO/check_brindlepost.exe
#   check_brindlepost.exe against a service manager that never answers: the
#   prefix's services.exe stopped with SIGSTOP (and always resumed after).
#   With -t 2 and with the default timeout it must answer UNKNOWN at once,
#   naming the step, the computer and the time, exit 3, without waiting for
#   the stuck call; the bound asserted is generous (the benchmark gives the
#   real figure). Once services.exe runs again the next check is right.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
plugin=$(realpath "${1:?usage: check-hung-manager.sh PATH/TO/check_brindlepost.exe}")
source "$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
EnsureWinePrefix
fixture=$(WindowsPath "$(dirname "$plugin")/../tests/fixture_service.exe")
key=BrindlepostE2EHung
display="Brindlepost E2E Hung"
# The answers may take long; a hung one must not keep the test for ever.
limit=30
slack=15
failures=0
work=$(mktemp -d "$root/build/hung.XXXXXX")

stopped=
Resume() {
    [ -z "$stopped" ] || kill -CONT "$stopped" 2> /dev/null || true
    stopped=
}
trap 'Resume; wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true; rm -rf "$work"' EXIT

# Check NAME EXPECTED-STATUS PATTERN MIN MAX ARGS...: one run of the
# plugin; its status, its whole output against the Perl pattern (one line,
# ended by LF alone), and its wall time in seconds, from MIN to under MAX.
Check() {
    local name=$1 expected=$2 pattern=$3 least=$4 most=$5 status=0 began took
    shift 5
    began=$(date +%s.%N)
    timeout "$limit" wine "$plugin" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null \
        || status=$?
    took=$(awk -v began="$began" -v ended="$(date +%s.%N)" 'BEGIN { printf "%.3f", ended - began }')
    printf '%s: status %s after %.2f s: %s\n' "$name" "$status" "$took" "$(cat "$work/$name.out")"
    if [ "$status" -ne "$expected" ]; then
        echo "  status $status, not $expected"
        failures=$((failures + 1))
    fi
    if ! LC_ALL=C grep -qzP "\\A$pattern\\n\\z" "$work/$name.out"; then
        echo "  not the answer: $pattern"
        failures=$((failures + 1))
    fi
    if awk -v took="$took" -v least="$least" -v most="$most" \
        'BEGIN { exit !(took < least || took >= most) }'; then
        echo "  took $took s, not from $least to under $most"
        failures=$((failures + 1))
    fi
}

stamp='\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:'
time=' \| time=\d+\.\d{3}s'
# Two names not read are two unknown; a listing cut short gives no counts.
counts='running=0 not_running=0 ignored=0 excluded=0 unknown=2 missing=0'
unread='not read before the timeout'
stopped_line="CRITICAL - $stamp\"\\.Brindlepost E2E Hung\" is not active\\. \\($key: stopped, exit code 1077\\)$time"
wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true
wine sc create "$key" binPath= "$fixture $key" DisplayName= "$display" > "$work/sc.log" 2>&1 < /dev/null \
    || { echo "cannot register $key:"; tr -d '\r' < "$work/sc.log"; exit 1; }
Check before 2 "$stopped_line" 0 "$limit" "" "$display"
[ "$failures" -eq 0 ] || { echo "the fixture does not answer before the test"; exit 1; }

pid=$(ManagerPid) || { echo "no services.exe runs in $WINEPREFIX"; exit 1; }
stopped=$pid
kill -STOP "$pid"
echo "services.exe ($pid) stopped"
# The default first: Wine's manager takes the first connection and then
# never answers on it; later ones find no pipe instance listening and give
# up with RPC_S_SERVER_UNAVAILABLE after 5 s, which a longer timeout would
# report instead.
Check default 3 "UNKNOWN - timed out after 8 s connecting to the service manager of this computer$time" \
    8 $((8 + slack)) "" "$display"
Check short 3 "UNKNOWN - timed out after 2 s connecting to the service manager of this computer$time" \
    2 $((2 + slack)) -t2 "" "$display"
Check remote 3 "UNKNOWN - timed out after 3 s connecting to the service manager of SRV01$time" \
    3 $((3 + slack)) --timeout=3 SRV01 "$display"
Check several 3 "UNKNOWN - timed out after 2 s connecting to the service manager of this computer, read before it: 0 of 2 services$time $counts\\nUNKNOWN: \"\\.Brindlepost E2E Hung\": $unread\\nUNKNOWN: \"\\.Spooler\": $unread" \
    2 $((2 + slack)) -t 2 "" "$display" Spooler
Check automatic 3 "UNKNOWN - timed out after 2 s connecting to the service manager of this computer$time" \
    2 $((2 + slack)) -t 2 --automatic ""
Resume
echo "services.exe ($pid) resumed"

# The next check, as the agent makes it after a timeout.
Check after 2 "$stopped_line" 0 "$limit" "" "$display"
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "a hung service manager: every answer right, and in time"
