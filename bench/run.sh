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
# table: --automatic over 1,000 automatic stopped services in its own
# process, read one service after another against the pool; and
# wan_bench's table (native build): the plugin and the probe over the fake
# with each service-manager call a round trip of 1, 30 or 150 ms.
# BENCH_ROUNDS sets the number of interleaved rounds (default 40),
# BENCH_POOL_ROUNDS pool_bench's (default 10), BENCH_WAN_ROUNDS
# wan_bench's (default 3).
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
# on, between marker lines on standard error. Wine traces the wide calls,
# and its 8-bit ones as wrappers of them; some calls add detail lines after
# their own (QueryServiceConfigW) or trace the call they make
# (QueryServiceStatusEx under QueryServiceStatus). A call is a line of one
# of the names below whose first argument is a handle, a name or null. The
# plugin closes nothing (its process ends once the answer is written), so
# only the command's and floor.exe's closes are traced.
echo
echo "the service manager's calls of each variant, as Wine traced them:"
python3 - "$trace" <<'PY'
import re, sys
calls = ["OpenSCManagerW", "EnumServicesStatusExW", "GetServiceKeyNameW", "OpenServiceW",
         "QueryServiceStatus", "QueryServiceConfigW", "QueryServiceConfig2W", "CloseServiceHandle"]
line_re = re.compile(r':trace:service:(\w+) (\S*)')
first_re = re.compile(r'L?"|\(null\)|[0-9A-Fa-f]+$')
counts = None
timed_out = False
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    line = line.rstrip("\r\n")
    if line.startswith("bench-trace-begin\t"):
        _, phase, label = line.split("\t", 2)
        counts = {}
        timed_out = False
        continue
    if line == "bench-trace-timed-out":
        timed_out = True
        continue
    if line == "bench-trace-end" and counts is not None:
        if timed_out:
            # What a run cut short by its timeout made is no count of the check.
            print(f"  {phase}: {label}: timed out under the trace, no count")
        else:
            each = ", ".join(f"{name} {counts[name]}" for name in calls if name in counts)
            print(f"  {phase}: {label}: {sum(counts.values())} calls: {each}")
        counts = None
        continue
    found = line_re.search(line)
    if counts is not None and found and found.group(1) in calls and first_re.match(found.group(2)):
        counts[found.group(1)] = counts.get(found.group(1), 0) + 1
PY
grep -v -e '^bench-trace-' -e ':trace:service:' "$trace" >&2 || true

# The pool of workers against one worker, over 1,000 stopped automatic services.
echo
scripts/wine.sh build/windows-x64/bench/pool_bench.exe "${BENCH_POOL_ROUNDS:-10}" < /dev/null | tr -d '\r'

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
