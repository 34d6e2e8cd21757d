#!/usr/bin/env bash
# bench/run.sh: what a check costs, measured, not asserted. Prints the exe's
# size and imported DLLs for both architectures; the calls and connections
# per check counted through the fake (count_requests.exe); bench.exe's wall
# times of a check against the floor, of the plugin's single check, 20
# names in one call, 20 calls of one name and --automatic (with the
# fixtures registered and with 1,000 more), with each variant's calls
# through the fake and, from Wine's trace+service channel, as services.exe
# got them; pool_bench's figures over 1,000 automatic stopped services, each
# check a process of its own: --automatic against the same reads one after
# another (serial_reads.exe), the connections each opened as Wine traced
# them, the plugin's peak working set, and many checks at once and the
# next one after them; how long check_brindlepost.exe -t 2 takes to answer
# a service manager that never answers (services.exe stopped with SIGSTOP,
# resumed after); wan_bench's table (native build): the plugin and the
# probe over the fake with each service-manager call a round trip of 1, 30
# or 150 ms; and, as root, Icinga 2's throughput with the plugin.
# Every benchmark runs whatever an earlier one did; one that fails is said,
# and the script ends failed after the last.
# BENCH_ROUNDS sets the number of interleaved rounds (default 40),
# BENCH_POOL_ROUNDS pool_bench's (default 10), BENCH_AT_ONCE how many of
# its checks start at once (default 50), BENCH_WAN_ROUNDS wan_bench's
# (default 3), BENCH_ICINGA_EACH and BENCH_ICINGA_SECONDS Icinga 2's
# services of each kind (default 10) and seconds (default 60).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/setup.sh
mapfile -t arches < <(WineArchitectures)
InstallPackages "${BASE_PACKAGES[@]}" g++ $(ArchPackages "${arches[@]}")
for arch in "${arches[@]}"; do
    BuildPreset "windows-$arch"
done
BuildPreset native wan_bench

failed=()
# Step NAME COMMAND...: one benchmark; its failure is said and kept for the
# end, and the next one runs all the same. Called so, a function's status
# is its last command's (set -e does not reach into it): each returns what
# failed.
Step() {
    local name=$1 status=0
    shift
    "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$name failed (status $status)"
        failed+=("$name")
    fi
}

trace=$(mktemp)
manager=
Cleanup() {
    [ -z "$manager" ] || kill -CONT "$manager" 2> /dev/null || true
    rm -f "$trace"
    scripts/wine.sh wineserver -k > /dev/null 2>&1 || true
}
trap Cleanup EXIT

Sizes() {
    local arch exe dlls
    for arch in "${arches[@]}"; do
        for exe in build/windows-"$arch"/app/brindlepost.exe build/windows-"$arch"/app/check_brindlepost.exe; do
            dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ') \
                || return
            echo "$(basename "$exe") $arch: $(stat -c %s "$exe") bytes; imports: $dlls"
        done
    done
}

CountRequests() {
    echo "calls per check, through the fake:"
    scripts/wine.sh build/windows-x64/bench/count_requests.exe < /dev/null | tr -d '\r'
}

# bench.exe, then each variant once more with Wine's trace+service channel
# on, between marker lines on standard error (bench/trace-calls.py).
Bench() {
    : > "$trace"
    scripts/wine.sh build/windows-x64/bench/bench.exe build/windows-x64/app/brindlepost.exe \
        "${BENCH_ROUNDS:-40}" < /dev/null 2> "$trace" | tr -d '\r'
}

# TracedCalls TITLE: what the traced runs called, and what else they said
# on standard error.
TracedCalls() {
    echo
    echo "$1"
    local status=0
    python3 bench/trace-calls.py "$trace" || status=$?
    grep -v -e '^bench-trace-' -e ':trace:service:' "$trace" >&2 || true
    return "$status"
}

# The plugin against the same reads one after another, over 1,000 stopped
# automatic services; its peak working set; many checks at once.
Pool() {
    : > "$trace"
    scripts/wine.sh build/windows-x64/bench/pool_bench.exe build/windows-x64/app/check_brindlepost.exe \
        "${BENCH_POOL_ROUNDS:-10}" "${BENCH_AT_ONCE:-50}" < /dev/null 2> "$trace" | tr -d '\r'
}

Hung() {
    manager=$(source scripts/wine-env.sh && ManagerPid) || { echo "no services.exe runs" >&2; return 1; }
    kill -STOP "$manager" || return
    local status=0
    scripts/wine.sh build/windows-x64/bench/bench.exe --hung build/windows-x64/app/check_brindlepost.exe \
        "" 5 < /dev/null | tr -d '\r' || status=$?
    kill -CONT "$manager"
    manager=
    return "$status"
}

# Icinga 2 scheduling the plugin, as the nagios account.
Icinga() {
    InstallPackages "${AGENT_PACKAGES[@]}"
    bench/icinga2.sh "${BENCH_ICINGA_EACH:-10}" "${BENCH_ICINGA_SECONDS:-60}"
}

Step sizes Sizes
echo
Step count_requests CountRequests
echo
(source scripts/wine-env.sh && StartPersistentWine)
Step bench Bench
Step "bench's traced calls" TracedCalls \
    "the service manager's calls of each variant, as Wine traced them:"
echo
Step pool_bench Pool
Step "pool_bench's traced calls" TracedCalls \
    "the service manager's calls of each, as Wine traced them (target for the plugin: at most 4 connections):"
# Many checks at once can leave Wine's manager refusing every connection
# until it starts again: the next benchmarks get a new one.
(source scripts/wine-env.sh && StartPersistentWine)
echo
Step "the hung manager" Hung
echo
Step wan_bench build/native/bench/wan_bench "${BENCH_WAN_ROUNDS:-3}"
if [ "$(id -u)" -eq 0 ]; then
    echo
    Step icinga2 Icinga
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo
    echo "bench/run.sh: ${#failed[@]} failed: ${failed[*]}"
    exit 1
fi
