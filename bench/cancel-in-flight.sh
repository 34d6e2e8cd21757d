#!/usr/bin/env bash
# bench/cancel-in-flight.sh [WITHOUT [WITH]]: whether ending the calls a
# check_brindlepost.exe timeout leaves in flight, before its process ends
# (RpcCancelThreadEx, then CancelSynchronousIo, on each worker's thread
# with a call in flight, once the answer is out), keeps Wine's
# services.exe serving; measured, not asserted, under Wine in a prefix of
# its own (build/wine-cancelbench, with BENCH_CANCEL_SERVICES automatic
# services, default 3000, registered once and never started: their program
# does not exist). WITH is a revision with the cancel (default HEAD),
# WITHOUT one without it (default: the parent of the commit that added
# CancelSynchronousIo to win32/PluginControlWin32.cpp); where no commit of
# this tree adds it, name both (the branch cancel-in-flight has the
# cancel on top of this script). Each is built in build/cancel-bench/.
# Prints
#   - what Wine does with each ask on a thread inside a service-manager
#     call, services.exe frozen with SIGSTOP (bench/CancelProbe.cpp);
#   - whether the plugin's own calls in flight end before its process
#     does: one check, frozen in the middle, under Wine's rpc trace;
#   - rounds of BENCH_CANCEL_AT_ONCE (20) checks at once with -t 1
#     --automatic "", which all time out with connections and calls in
#     flight, the wineserver started anew before each round; then 4 later
#     connections (brindlepost.exe and check_brindlepost.exe in turn): a
#     round is jammed when any of them is refused with 1723 (RPC server too
#     busy), as every later one is until the wineserver restarts;
#   - rounds of one such check with services.exe frozen at a random moment
#     of it (80 to 400 ms after its start) and resumed once it answered;
#   - a few of the rounds of checks at once with services.exe under
#     Wine's rpc trace, and whether it logged the error that stops its
#     listening (its listener's pipe instance closed by a client before it
#     listened again: "pipe listen error c00000b1");
#   - settled checks (one name; --automatic "" with -t 8): the answer's
#     time and how long the process took to end after it;
# with, for every check, the time to its answer, the time from its answer
# to its process's end, and the processes still running 5 s after their
# answer (Wine 8 now and then never finishes TerminateProcess: they are
# ended then, and counted). The variants run in turn in each round, the
# first of them alternating. BENCH_CANCEL_ROUNDS sets the rounds of each
# kind (default 10); about 11 min at that, its two builds included.
# Nothing runs on Windows here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/setup.sh
InstallPackages "${BASE_PACKAGES[@]}" $(ArchPackages x64)
BuildPreset windows-x64 cancel_probe brindlepost

with=${2:-HEAD}
without=${1:-}
if [ -z "$without" ]; then
    added=$(git log --format=%H -S CancelSynchronousIo -- win32/PluginControlWin32.cpp | tail -1)
    [ -n "$added" ] || {
        echo "no commit here adds the cancel: name the revisions, WITHOUT WITH" >&2
        exit 2
    }
    without=$added^
fi
# BuildRevision NAME REV: the exes of REV, in build/cancel-bench/NAME.
BuildRevision() {
    local tree="$root/build/cancel-bench/$1" log="$SETUP_LOGS/cancel-bench-$1.log"
    local commit
    commit=$(git rev-parse --verify "$2^{commit}")
    if [ "$(cat "$tree/.commit" 2> /dev/null)" != "$commit" ]; then
        echo "Building $2 ($commit) in build/cancel-bench/$1 (log: build/logs/cancel-bench-$1.log)" >&2
        rm -rf "$tree"
        mkdir -p "$tree"
        git archive "$commit" | tar -x -C "$tree"
        : > "$log"
        (cd "$tree" && cmake --preset windows-x64) >> "$log" 2>&1 || {
            echo "failed: the configure of $2; its log, $log:" >&2
            cat "$log" >&2
            return 1
        }
        echo "$commit" > "$tree/.commit"
    fi
    Logged "$log" cmake --build "$tree/build/windows-x64" --target check_brindlepost brindlepost
}
BuildRevision without "$without" &
building=$!
BuildRevision with "$with"
wait "$building"

export BRINDLEPOST_PREFIX=wine-cancelbench
source scripts/wine-env.sh
EnsureWinePrefix
count=${BENCH_CANCEL_SERVICES:-3000}
# The services, registered once through the registry, which services.exe
# reads when it starts: far quicker than one sc create each.
registered=$(wine reg query 'HKLM\System\CurrentControlSet\Services' < /dev/null 2> /dev/null \
    | tr -d '\r' | grep -c 'Services\\BrindlepostCancelBench' || true)
if [ "$registered" -lt "$count" ]; then
    echo "Registering $count services in build/$BRINDLEPOST_PREFIX" >&2
    reg="$root/build/cancel-bench/services.reg"
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        for i in $(seq -w 1 "$count"); do
            printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\BrindlepostCancelBench%s]\r\n' "$i"
            printf '"DisplayName"="Brindlepost Cancel Bench %s"\r\n"ErrorControl"=dword:00000001\r\n' "$i"
            printf '"ImagePath"="C:\\\\brindlepost-cancel-bench\\\\absent.exe"\r\n"ObjectName"="LocalSystem"\r\n'
            printf '"Start"=dword:00000002\r\n"Type"=dword:00000010\r\n\r\n'
        done
    } > "$reg"
    wine regedit /s "$(WindowsPath "$reg")" < /dev/null > /dev/null 2>&1
    wineserver -k > /dev/null 2>&1 || true
    wineserver -w
fi
trap 'wineserver -k > /dev/null 2>&1 || true' EXIT

python3 - "$root" "$count" "${BENCH_CANCEL_ROUNDS:-10}" "${BENCH_CANCEL_AT_ONCE:-20}" \
    "$without" "$with" <<'PY'
import os, random, signal, statistics, subprocess, sys, threading, time

root, count, rounds, at_once, without_rev, with_rev = sys.argv[1:7]
count, rounds, at_once = int(count), int(rounds), int(at_once)
bench = os.path.join(root, "build", "cancel-bench")
plugin = {name: os.path.join(bench, name, "build/windows-x64/app/check_brindlepost.exe")
          for name in ("without", "with")}
command = os.path.join(bench, "without", "build/windows-x64/app/brindlepost.exe")
probe = os.path.join(root, "build/windows-x64/bench/cancel_probe.exe")
env_script = "cd %s && source scripts/wine-env.sh && " % root
LINGER = 5.0  # a process still running this long after its answer is counted, and ended
NO_ANSWER = 60.0  # one that has not answered this long after its start, too

def shell(line):
    return subprocess.run(["bash", "-c", env_script + line], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL).stdout

def manager():
    return int(shell("ManagerPid").strip())

def restart():
    shell("StartPersistentWine")

def prefix_programs(image):
    pids = []
    for line in shell("PrefixPrograms").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1].lower() == image:
            pids.append(int(fields[0]))
    return pids

class Run:
    """One check_brindlepost.exe: when its answer began, when its output and process ended."""
    def __init__(self, exe, args):
        self.began = time.monotonic()
        self.process = subprocess.Popen(["wine", exe] + args, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.answered = None
        self.out = b""
        self.ended = None
        self.reader = threading.Thread(target=self.read)
        self.reader.start()
        self.watcher = threading.Thread(target=self.watch)
        self.watcher.start()

    def watch(self):
        self.process.wait()
        self.ended = time.monotonic()

    def read(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                break
            if self.answered is None:
                self.answered = time.monotonic()
            self.out += chunk

    def finish(self):
        """Waits for the end; False when it was still running LINGER s after its answer
        (or NO_ANSWER s after its start, with no answer): a process that never ends holds
        its output open, so its reader is joined only once it has ended."""
        while self.watcher.is_alive():
            now = time.monotonic()
            if now > (self.answered + LINGER if self.answered is not None else self.began + NO_ANSWER):
                return False
            self.watcher.join(timeout=0.05)
        self.reader.join()
        return True

    def answer_ms(self):
        return None if self.answered is None else (self.answered - self.began) * 1000

    def end_ms(self):
        return None if self.answered is None or self.ended is None else (self.ended - self.answered) * 1000

    def timed_out(self):
        return b"timed out after" in self.out.split(b"\n")[0]

def end_lingering(runs):
    """Ends the runs still running (their Windows process too: ours, in our own prefix)."""
    lingering = [run for run in runs if run.ended is None]
    if lingering:
        for pid in prefix_programs("check_brindlepost.exe"):
            os.kill(pid, signal.SIGKILL)
        for run in lingering:
            run.process.kill()
            run.watcher.join()
            run.reader.join()
            run.ended = None  # ended by the bench, not by itself
    return len(lingering)

def later_connections():
    """4 connections after the round; how many were refused with 1723."""
    refused = 0
    for i in range(4):
        args = (["wine", command, "", "Print Spooler"] if i % 2 == 0
                else ["wine", plugin["without"], "", "Spooler"])
        out = subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, timeout=120).stdout
        refused += b"1723" in out
    return refused

class Tally:
    def __init__(self):
        self.rounds = self.jammed = self.refused = self.checks = self.timed_out = self.lingered = 0
        self.answers, self.ends = [], []

    def add(self, runs, lingered, refused):
        self.rounds += 1
        self.jammed += refused > 0
        self.refused += refused
        self.checks += len(runs)
        self.timed_out += sum(run.timed_out() for run in runs)
        self.lingered += lingered
        self.answers += [run.answer_ms() for run in runs if run.answer_ms() is not None]
        self.ends += [run.end_ms() for run in runs if run.end_ms() is not None]

def quantile(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    rank = q * (len(values) - 1)
    below = int(rank)
    above = min(below + 1, len(values) - 1)
    return values[below] + (values[above] - values[below]) * (rank - below)

def print_tallies(tallies, jams=True):
    print("    %-8s %7s %7s %8s %7s %9s %18s %24s %9s" % (
        "variant", "rounds", "jammed", "refused", "checks", "timed out", "answer ms med/max",
        "end after it ms med/p90/max", "lingered"))
    for name in ("without", "with"):
        t = tallies[name]
        print("    %-8s %7d %7s %8s %7d %9d %18s %24s %9d" % (
            name, t.rounds, "%d" % t.jammed if jams else "-", "%d/%d" % (t.refused, 4 * t.rounds) if jams else "-",
            t.checks, t.timed_out,
            "%.0f/%.0f" % (quantile(t.answers, 0.5), max(t.answers, default=float("nan"))),
            "%.1f/%.1f/%.1f" % (quantile(t.ends, 0.5), quantile(t.ends, 0.9), max(t.ends, default=float("nan"))),
            t.lingered))

def in_turn(round_number):
    return ("without", "with") if round_number % 2 == 0 else ("with", "without")

version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
print("cancel-in-flight: %s, %d automatic services (stopped); without = %s, with = %s" % (
    version, count, without_rev, with_rev))
for name in ("without", "with"):
    print("  check_brindlepost.exe %s: %d bytes" % (name, os.path.getsize(plugin[name])))

# What the platform does with each ask.
restart()
mgr = manager()
run = subprocess.Popen(["wine", probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
run.stdout.readline()
os.kill(mgr, signal.SIGSTOP)
try:
    run.stdin.write(b"frozen\n")
    run.stdin.flush()
    out = run.stdout.read().decode(errors="replace").replace("\r", "")
    run.wait()
finally:
    os.kill(mgr, signal.SIGCONT)
print()
print("what Wine does, services.exe frozen (cancel_probe.exe):")
for line in out.splitlines()[1:]:
    print("  " + line.strip())
sys.stdout.flush()

# Whether the plugin's own calls in flight end before its process does:
# one check frozen in the middle, traced by Wine's rpc channel, where each
# call that ended shows as a failed receive.
print()
print('the calls in flight of one check, -t 1 --automatic "", services.exe frozen 250 ms after its start:')
for name in ("without", "with"):
    restart()
    mgr = manager()
    traced = subprocess.Popen(["wine", plugin[name], "-t", "1", "--automatic", ""],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, WINEDEBUG="+rpc"))
    time.sleep(0.25)
    os.kill(mgr, signal.SIGSTOP)
    try:
        answer, trace = traced.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        for pid in prefix_programs("check_brindlepost.exe"):
            os.kill(pid, signal.SIGKILL)
        traced.kill()
        answer, trace = traced.communicate()
        print("  %-7s: still running 30 s after its start, ended" % name)
    finally:
        os.kill(mgr, signal.SIGCONT)
    first = answer.decode(errors="replace").split("\n")[0]
    named = first[first.find("(and ") + 5:first.find(" in flight")] if "(and " in first else "no more calls"
    lines = trace.decode(errors="replace").splitlines()
    print("  %-7s: the answer names one call in flight and %s; RpcCancelThreadEx %d times; "
          "calls that ended, failing: %d" % (
              name, named, sum("RpcCancelThreadEx" in line for line in lines),
              sum("I_RpcReceive receive failed" in line for line in lines)))
sys.stdout.flush()

print()
print('%d checks at once, -t 1 --automatic "", the wineserver started anew before each round:' % at_once)
tallies = {"without": Tally(), "with": Tally()}
for number in range(rounds):
    for name in in_turn(number):
        restart()
        runs = [Run(plugin[name], ["-t", "1", "--automatic", ""]) for _ in range(at_once)]
        for run in runs:
            run.finish()
        lingered = end_lingering(runs)
        refused = later_connections()
        tallies[name].add(runs, lingered, refused)
        print("  round %d %-7s: %2d of %d timed out, %d lingered; later connections refused: %d of 4" % (
            number + 1, name, sum(r.timed_out() for r in runs), at_once, lingered, refused), flush=True)
print_tallies(tallies)

print()
print('one check, -t 1 --automatic "", services.exe frozen 80 to 400 ms after its start:')
tallies = {"without": Tally(), "with": Tally()}
for number in range(rounds):
    delay = random.randint(80, 400)
    for name in in_turn(number):
        restart()
        mgr = manager()
        run = Run(plugin[name], ["-t", "1", "--automatic", ""])
        time.sleep(delay / 1000)
        os.kill(mgr, signal.SIGSTOP)
        try:
            run.finish()
        finally:
            os.kill(mgr, signal.SIGCONT)
        lingered = end_lingering([run])
        refused = later_connections()
        tallies[name].add([run], lingered, refused)
print_tallies(tallies)

# The cause, in services.exe's own words: rounds of the checks at once with
# services.exe under Wine's rpc trace (which slows it, but jams it all the
# same). Its listener that logs "pipe listen error c00000b1"
# (STATUS_PIPE_CLOSING: a pipe instance a client connected to and closed
# before the listener listened on it again) drops that instance and
# listens no more: every later client finds the pipe busy.
print()
print('the same with services.exe traced (WINEDEBUG=+rpc), %d rounds:' % max(1, rounds // 5))
for number in range(max(1, rounds // 5)):
    for name in in_turn(number):
        shell("wineserver -k > /dev/null 2>&1; wineserver -w; wineserver -p > /dev/null 2>&1 < /dev/null")
        trace_path = os.path.join(bench, "services-trace.log")
        with open(trace_path, "wb") as trace:
            subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=trace, env=dict(os.environ, WINEDEBUG="+rpc"))
        runs = [Run(plugin[name], ["-t", "1", "--automatic", ""]) for _ in range(at_once)]
        for run in runs:
            run.finish()
        lingered = end_lingering(runs)
        refused = later_connections()
        with open(trace_path, "rb") as trace:
            listen_errors = sum(b"pipe listen error" in line for line in trace)
        print("  round %d %-7s: later connections refused: %d of 4; services.exe's \"pipe listen error\": %d" % (
            number + 1, name, refused, listen_errors), flush=True)
        os.remove(trace_path)

print()
restart()
for label, args, times in (("one name", ["", "Spooler"], 4 * rounds),
                           ('--automatic ""', ["-t", "8", "--automatic", ""], rounds)):
    print("settled checks, %s:" % label)
    tallies = {"without": Tally(), "with": Tally()}
    for number in range(times):
        for name in in_turn(number):
            run = Run(plugin[name], args)
            run.finish()
            tallies[name].add([run], end_lingering([run]), 0)
    print_tallies(tallies, jams=False)
PY
