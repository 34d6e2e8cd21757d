#!/usr/bin/env bash
# tests/host/kill-loop.sh [ROUNDS] [ARCH]: the end-to-end suite killed at a
# random moment of a full run, ROUNDS times (50 unless told). After each
# kill, within 10 s, no program of the suite runs in the prefix (its job
# ends them), and a full run that follows passes and leaves no fixture
# service registered. Slow (about 20 s a round), so not in ./test.sh. Like
# ./test.sh it first installs what the architecture needs and builds its
# preset, so it runs on a fresh clone too. KILL_LOOP_NEW_PREFIX=1 makes the
# prefix anew first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=${1:-50}
arch=${2:-x64}
wine="$root/scripts/wine.sh"
source "$root/scripts/setup.sh"
InstallPackages "${BASE_PACKAGES[@]}" $(ArchPackages "$arch")
BuildPreset "windows-$arch"
source "$root/scripts/wine-env.sh"
e2e="$root/build/windows-$arch/tests/e2e_tests.exe"
exe="$root/build/windows-$arch/app/brindlepost.exe"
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
echo "kill loop: $passed of $rounds rounds passed; $stranded children stranded in Wine's loader, ended"
