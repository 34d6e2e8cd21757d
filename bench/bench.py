"""Wall time of one check against the floor (a process that only connects to
the service manager and closes it again), under one Wine prefix with a
persistent wineserver and a running fixture service. Runs are interleaved,
in a new order each round, so drift in the machine's load falls on every
variant alike. Prints medians and ratios; asserts nothing.
"""

import concurrent.futures
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import (  # noqa: E402
    command, persistent_wineserver, register, remove, run_wine, start, wait_for_state, wine)

EXE = os.environ["BRINDLEPOST_EXE"]
FLOOR = os.environ["FLOOR_EXE"]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "40"))
EXTRA_SERVICES = 1000

KEY = "BrindlepostBench"
NAME = "Brindlepost Bench Fixture"
EXTRA = [(f"BrindlepostExtra{i:04d}", f"Brindlepost Extra Service {i:04d}") for i in range(EXTRA_SERVICES)]


def timed(args):
    began = time.perf_counter()
    run_wine(args)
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
    return {label: statistics.median(samples) for label, samples in times.items()}


def in_parallel(function, items):
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(lambda item: function(*item), items))


def report(title, medians, floor):
    print(title)
    for label, median in medians.items():
        print(f"  {label:<44} {median * 1000:8.1f} ms  {median / floor:5.3f}x floor")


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
        base = measure(variants)
        report("1 fixture service registered", base, base["(a) floor: open and close the manager"])

        in_parallel(register, EXTRA)
        try:
            more = measure(variants)
        finally:
            in_parallel(lambda key, _: remove(key), EXTRA)
        floor = more["(a) floor: open and close the manager"]
        report(f"{EXTRA_SERVICES} more services registered", more, floor)
        print(f"with {EXTRA_SERVICES} more services / without:")
        for label in variants:
            print(f"  {label:<44} {more[label] / base[label]:5.3f}x")
    finally:
        command(KEY, "stop")
        remove(KEY)
        wine("wineserver", "-k", check=False)


if __name__ == "__main__":
    main()
