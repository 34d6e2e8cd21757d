"""Wall time of one check against the floor (a process that only connects to
the service manager and closes it again), under one Wine prefix with a
persistent wineserver and a running fixture service. Runs are interleaved,
in a new order each round, so drift in the machine's load falls on every
variant alike. Prints medians, means, quartiles and ratios; asserts nothing.
"""

import concurrent.futures
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import (  # noqa: E402
    persistent_wineserver, register, remove, start, wait_for_state, wine)

EXE = os.environ["BRINDLEPOST_EXE"]
FLOOR = os.environ["FLOOR_EXE"]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "40"))
EXTRA_SERVICES = 1000

KEY = "BrindlepostBench"
NAME = "Brindlepost Bench Fixture"
EXTRA = [(f"BrindlepostExtra{i:04d}", f"Brindlepost Extra Service {i:04d}") for i in range(EXTRA_SERVICES)]


def timed(args):
    """Wine itself, not the project's wrapper: bench/run.sh has set up the
    prefix and its environment, and the wrapper's own start would add the
    same few milliseconds to every variant."""
    with tempfile.TemporaryFile() as out:
        began = time.perf_counter()
        subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=False)
        return time.perf_counter() - began


def measure(variants):
    for args in variants.values():  # warm the file cache and the server
        timed(args)
    times = {label: [] for label in variants}
    for _ in range(ROUNDS):
        order = list(variants.items())
        random.shuffle(order)
        for label, args in order:
            times[label].append(timed(args))
    return times


def in_parallel(function, items):
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(lambda item: function(*item), items))


def report(title, times, floor_label):
    """Median and mean, each also as a ratio to the floor's, and the
    quartiles: a Wine process start can fall into a slower step some tens of
    milliseconds up, for every variant alike, and then the median jumps while
    the mean moves by the share of runs that took the step."""
    print(title)
    print(f"  {'ms':<44} {'median':>7} {'mean':>7} {'q1':>7} {'q3':>7}   x floor: median  mean")
    floor_median = statistics.median(times[floor_label])
    floor_mean = statistics.fmean(times[floor_label])
    for label, samples in times.items():
        q1, median, q3 = statistics.quantiles(samples, n=4)
        mean = statistics.fmean(samples)
        print(f"  {label:<44} {median * 1000:7.1f} {mean * 1000:7.1f} {q1 * 1000:7.1f} {q3 * 1000:7.1f}"
              f"   {median / floor_median:13.3f} {mean / floor_mean:5.3f}")


def main():
    persistent_wineserver()
    try:
        remove(KEY)
        register(KEY, NAME)
        start(KEY, "4")
        wait_for_state(KEY, {4})
        variants = {
            "(a) floor: open and close the manager": [FLOOR, "SRV01"],
            "(b) brindlepost, running service": [EXE, "SRV01", NAME],
            "(c) brindlepost, unknown name": [EXE, "SRV01", "No Such Service"],
            "(d) sc query, running service": ["sc", "query", KEY],
        }
        print(f"{ROUNDS} interleaved rounds")
        floor = "(a) floor: open and close the manager"
        base = measure(variants)
        report("1 fixture service registered", base, floor)

        in_parallel(register, EXTRA)
        try:
            more = measure(variants)
        finally:
            in_parallel(lambda key, _: remove(key), EXTRA)
        report(f"{EXTRA_SERVICES} more services registered", more, floor)
        # The two sets of rounds run minutes apart, and the machine drifts
        # in between; each is compared through its own floor.
        print(f"x floor with {EXTRA_SERVICES} more services / x floor without:  median  mean")
        for label in list(variants)[1:]:
            ratios = []
            for average in (statistics.median, statistics.fmean):
                with_more = average(more[label]) / average(more[floor])
                without = average(base[label]) / average(base[floor])
                ratios.append(with_more / without)
            print(f"  {label:<44} {ratios[0]:6.3f} {ratios[1]:5.3f}")
    finally:
        remove(KEY)
        wine("wineserver", "-k", check=False)


if __name__ == "__main__":
    main()
