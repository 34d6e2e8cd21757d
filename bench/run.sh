#!/usr/bin/env bash
# bench/run.sh: what a check costs, measured, not asserted. Prints the exe's
# size and imported DLLs for both architectures; the calls per check
# counted through the fake (count_requests.exe); bench.exe's wall times of
# a check against the floor, of the plugin's single check, 20 names in one
# call, 20 calls of one name and --automatic (with the fixtures registered
# and with 1,000 more), with each variant's calls through the fake and, from
# Wine's trace+service channel, as services.exe got them; and how long
# check_brindlepost.exe -t 2 takes to answer a service manager that never
# answers (services.exe stopped with SIGSTOP, resumed after); pool_bench's
# figures over 1,000 automatic stopped services, each check a process of
# its own: --automatic against the same reads one after another
# (serial_reads.exe), the connections each opened as Wine traced them, the
# plugin's peak working set, and many checks at once and the next one
# after them; and wan_bench's table (native build): the plugin and the
# probe over the fake with each service-manager call a round trip of 1, 30
# or 150 ms.
# BENCH_ROUNDS sets the number of interleaved rounds (default 40),
# BENCH_POOL_ROUNDS pool_bench's (default 10), BENCH_AT_ONCE how many of
# its checks start at once (default 50), BENCH_WAN_ROUNDS wan_bench's
# (default 3).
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

for arch in "${arches[@]}"; do
    for exe in build/windows-"$arch"/app/brindlepost.exe build/windows-"$arch"/app/check_brindlepost.exe; do
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
        echo "$(basename "$exe") $arch: $(stat -c %s "$exe") bytes; imports: $dlls"
    done
done
echo
echo "calls per check, through the fake:"
scripts/wine.sh build/windows-x64/bench/count_requests.exe | tr -d '\r'
echo

trace=$(mktemp)
trap 'rm -f "$trace"; scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
(source scripts/wine-env.sh && StartPersistentWine)
scripts/wine.sh build/windows-x64/bench/bench.exe build/windows-x64/app/brindlepost.exe \
    "${BENCH_ROUNDS:-40}" < /dev/null 2> "$trace" | tr -d '\r'
# bench.exe runs each variant once more with Wine's trace+service channel
# on, between marker lines on standard error: bench/trace-calls.py counts
# their calls and connections.
echo
echo "the service manager's calls of each variant, as Wine traced them:"
python3 bench/trace-calls.py "$trace"
grep -v -e '^bench-trace-' -e ':trace:service:' "$trace" >&2 || true

# The plugin against the same reads one after another, over 1,000 stopped
# automatic services; its peak working set; many checks at once.
echo
scripts/wine.sh build/windows-x64/bench/pool_bench.exe build/windows-x64/app/check_brindlepost.exe \
    "${BENCH_POOL_ROUNDS:-10}" "${BENCH_AT_ONCE:-50}" < /dev/null 2> "$trace" | tr -d '\r'
echo
echo "the service manager's calls of each, as Wine traced them:"
python3 bench/trace-calls.py "$trace"
grep -v -e '^bench-trace-' -e ':trace:service:' "$trace" >&2 || true
# Many checks at once can leave Wine's manager refusing every connection
# until it starts again: the next benchmarks get a new one.
(source scripts/wine-env.sh && StartPersistentWine)

echo
manager=$(source scripts/wine-env.sh && ManagerPid)
trap 'kill -CONT "$manager" 2> /dev/null || true; scripts/wine.sh wineserver -k > /dev/null 2>&1 || true' EXIT
kill -STOP "$manager"
scripts/wine.sh build/windows-x64/bench/bench.exe --hung build/windows-x64/app/check_brindlepost.exe \
    "" 5 < /dev/null | tr -d '\r'
kill -CONT "$manager"

echo
build/native/bench/wan_bench "${BENCH_WAN_ROUNDS:-3}"

# Icinga 2 scheduling the plugin, as the nagios account.
if [ "$(id -u)" -eq 0 ]; then
    InstallPackages "${AGENT_PACKAGES[@]}"
    echo
    bench/icinga2.sh "${BENCH_ICINGA_EACH:-10}" "${BENCH_ICINGA_SECONDS:-60}"
fi
