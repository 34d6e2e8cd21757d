#!/usr/bin/env bash
# tests/host/kill-loop.sh [ROUNDS] [ARCH]: the end-to-end suite killed at a
# random moment of a full run, ROUNDS times (50 unless told). After each
# kill, within 10 s, no program of the suite runs in the prefix (its job
# ends them), and a full run that follows passes and leaves no fixture
# service registered. Slow (about 20 s a round), so not in ./test.sh. Like
# ./test.sh it first installs what the architecture needs and builds its
# preset, so it runs on a fresh clone too. KILL_LOOP_NEW_PREFIX=1 makes the
# prefix anew first.
#
# Each kill ends the suite's programs in the middle of their calls (up to 8
# at once in the load tests), which is what Wine's services.exe, unlike
# Windows' manager, does not always survive: now and then a client ended
# mid-call leaves it refusing every later connection with 1723 (RPC server
# too busy) until its wineserver restarts. Rounds of 8 clients killed at
# random moments did it within 7 rounds in one trial of three and not in 40
# in the others; 200 checks at once with -t 1 do it every time. The loop
# cannot stay below that and still kill at random, so after each kill it
# asks the manager once: a 1723 there, with nothing of the suite left
# running, is Wine's; the loop says so, restarts the wineserver and counts
# it. Any other failure of the run that follows is the suite's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=${1:-50}
arch=${2:-x64}
wine="$root/scripts/wine.sh"
source "$root/scripts/setup.sh"
InstallPackages "${BASE_PACKAGES[@]}" $(ArchPackages "$arch")
BuildPreset "windows-$arch"
# In the prefix of the architecture's checks (not while ./test.sh runs).
BRINDLEPOST_PREFIX=$(SuitePrefix "$arch")
export BRINDLEPOST_PREFIX
source "$root/scripts/wine-env.sh"
e2e="$root/build/windows-$arch/tests/e2e_tests.exe"
exe="$root/build/windows-$arch/app/brindlepost.exe"
plugin="$root/build/windows-$arch/app/check_brindlepost.exe"
work=$(mktemp -d "$root/build/kill-loop.XXXXXX")
trap 'rm -rf "$work"; wineserver -k > /dev/null 2>&1 || true' EXIT

if [ "${KILL_LOOP_NEW_PREFIX:-}" = 1 ]; then
    wineserver -k > /dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
fi
StartPersistentWine


# How long a full run takes, so the kills fall anywhere in one.
began=$(date +%s%N)
"$wine" "$e2e" "$exe" > "$work/first.log" 2>&1 < /dev/null || { cat "$work/first.log"; exit 1; }
full=$(( ($(date +%s%N) - began) / 1000000 ))
echo "a full run takes $full ms; killing $rounds runs at random moments in it"

passed=0
stranded=0
jammed=0
for round in $(seq "$rounds"); do
    at=$(( RANDOM * 32768 + RANDOM ))
    at=$(( at % full ))
    "$wine" "$e2e" "$exe" > "$work/killed.log" 2>&1 < /dev/null &
    suite=$!
    sleep "$(printf '%d.%03d' $((at / 1000)) $((at % 1000)))"
    # The test that was running when the kill came.
    running=$(grep '^\[ RUN' "$work/killed.log" | tail -1 | sed 's/^\[ RUN *\] //' || true)
    kill -KILL "$suite" 2> /dev/null || true
    wait "$suite" 2> /dev/null || true
    if ! AwaitNoPrefixPrograms 10 2> "$work/await.log"; then
        cat "$work/await.log"
        echo "round $round: killed at $at ms, in ${running:-set-up}: programs left running"
        exit 1
    fi
    strandings=$(sed -n 's/^ended \([0-9]*\) stranded.*/\1/p' "$work/await.log")
    stranded=$((stranded + ${strandings:-0}))
    # Wine's manager jammed by the clients the kill ended (see above).
    "$wine" "$plugin" -t 20 "" PlugPlay > "$work/probe.log" 2>&1 < /dev/null || true
    if grep -q '(1723)' "$work/probe.log"; then
        jammed=$((jammed + 1))
        echo "round $round: Wine's services.exe refuses every connection (1723) after the kill; restarting its wineserver"
        StartPersistentWine
    fi
    left=$(RegisteredFixtures)
    if ! "$wine" "$e2e" "$exe" > "$work/again.log" 2>&1 < /dev/null; then
        echo "round $round: killed at $at ms, in ${running:-set-up}; the run after it failed:"
        grep -v -E '^\[ (RUN|      OK) ' "$work/again.log" | head -60
        exit 1
    fi
    after=$(RegisteredFixtures)
    if [ "$after" -ne 0 ]; then
        echo "round $round: $after fixture services left after the run that followed"
        exit 1
    fi
    passed=$((passed + 1))
    echo "round $round: killed at $at ms, in ${running:-set-up}; $left services left, removed;" \
         "${strandings:-0} stranded in Wine's loader; next run passed"
done
echo "kill loop: $passed of $rounds rounds passed; $stranded children stranded in Wine's loader, ended;" \
     "Wine's services.exe jammed by killed clients $jammed times, restarted"
