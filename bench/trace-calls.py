#!/usr/bin/env python3
# bench/trace-calls.py FILE: the service manager's calls of each traced run,
# as Wine's trace+service channel wrote them into FILE between the marker
# lines bench.exe and pool_bench.exe write on standard error
# ("bench-trace-begin\tSET\tLABEL" ... "bench-trace-end"), and the
# connections among them (OpenSCManagerW). Wine traces the wide calls, and
# its 8-bit ones as wrappers of them; some calls add detail lines after
# their own (QueryServiceConfigW) or trace the call they make
# (QueryServiceStatusEx under QueryServiceStatus). A call is a line of one
# of the names below whose first argument is a handle, a name or null. The
# plugin closes nothing (its process ends once the answer is written), so
# only the command's, floor.exe's and the bench helpers' closes are traced.
import re
import sys

CALLS = ["OpenSCManagerW", "EnumServicesStatusExW", "GetServiceKeyNameW", "OpenServiceW",
         "QueryServiceStatus", "QueryServiceConfigW", "QueryServiceConfig2W",
         "CloseServiceHandle"]
LINE = re.compile(r':trace:service:(\w+) (\S*)')
FIRST = re.compile(r'L?"|\(null\)|[0-9A-Fa-f]+$')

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
            each = ", ".join(f"{name} {counts[name]}" for name in CALLS if name in counts)
            print(f"  {phase}: {label}: {counts.get('OpenSCManagerW', 0)} connections, "
                  f"{sum(counts.values())} calls: {each}")
        counts = None
        continue
    found = LINE.search(line)
    if counts is not None and found and found.group(1) in CALLS and FIRST.match(found.group(2)):
        counts[found.group(1)] = counts.get(found.group(1), 0) + 1
