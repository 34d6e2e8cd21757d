// What check_brindlepost.exe's connections save, measured from the outside,
// not asserted: with 1,000 automatic services registered and left stopped
// (fixtures, tests/service, never started), each check a process of its own
// as an agent starts it, its answer and exit code read as an agent reads
// them. Prints:
//   - interleaved rounds of --automatic "" against serial_reads.exe (beside
//     this exe), which makes the same reads one after another on one
//     connection, each a new process, the first of the two alternating so
//     that drift in the machine's load falls on both alike: each round, the
//     median and quartiles of each, the ratio of the medians (the target
//     under Wine: at most 0.5), and whether every answer was the same but
//     for its time= figure;
//   - under Wine, each of the two once more with Wine's trace+service
//     channel on, between marker lines on standard error, where
//     bench/run.sh counts the calls and the connections (OpenSCManagerW)
//     each made (the target: at most 4 connections);
//   - the peak working set of --automatic "" (PROCESS_MEMORY_COUNTERS), read
//     once the process has ended where the platform keeps it (Windows), else
//     the last reading taken while it ran, every millisecond (Wine keeps no
//     counters of an ended process; the reading is its high-water mark);
//   - AT_ONCE (default 50) checks of -t 8 --automatic "" started at the
//     same moment: how many answered, how many timed out, how many could not
//     start, and whether the manager still answers the next check.
// A check the plugin answered with its timeout's answer ("LEVEL - timed out
// after", bench/Timeout.h) is printed as timed out, never as a figure, and
// a quantile that falls on one is "timeout" too.
//
//   pool_bench.exe PATH\TO\check_brindlepost.exe [ROUNDS] [AT_ONCE]
//       (ROUNDS default 10; needs an administrator)
#include "bench/Timeout.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int ExtraServices = 1000;
constexpr long DefaultRounds = 10;
constexpr long DefaultAtOnce = 50;
constexpr char AtOnceTimeout[] = "8";
constexpr int PeakRuns = 3;
// A run past the plugin's timeout: above every figure, so it sorts last.
constexpr double TimedOut = 1e300;

using Arguments = std::vector<std::string>;

std::string ExtraKey(int index)
{
    char key[64];
    (void)std::snprintf(key, sizeof key, "%sPoolBench%04d", FixturePrefix, index);
    return key;
}

// The answer's first line with " | time=0.123s" as " | time=?s": the check's
// duration is the one thing two checks of the same services cannot share.
std::string FirstLineWithoutTime(const std::string& text)
{
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    constexpr char Label[] = " | time=";
    const std::size_t at = line.find(Label);
    if (at == std::string::npos) {
        return line;
    }
    const std::size_t digits = at + sizeof Label - 1;
    const std::size_t end = line.find_first_not_of("0123456789.", digits);
    return line.substr(0, digits) + "?" + (end == std::string::npos ? "" : line.substr(end));
}

struct Timed
{
    bool started = false;
    DWORD startError = 0;
    bool timedOut = false;
    double milliseconds = TimedOut; // TimedOut for a timeout's answer
    DWORD code = 0;
    std::string first; // the answer's first line, its time= figure left out
};

// One run of the program in a process of its own, timed from before its
// start to its end.
Timed TimeRun(const std::string& program, const Arguments& arguments)
{
    const double began = MillisecondsNow();
    const ProgramRun run = RunProgram(program, arguments);
    const double took = MillisecondsNow() - began;
    Timed timed;
    timed.started = run.started;
    timed.startError = run.startError;
    timed.code = run.exitCode;
    timed.first = FirstLineWithoutTime(run.out);
    timed.timedOut = AnsweredTimedOut(run.out);
    timed.milliseconds = run.started && !timed.timedOut ? took : TimedOut;
    return timed;
}

// The q quantile, by linear interpolation between the nearest ranks; a
// timed-out run sorts last, and a quantile that touches one is one.
double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double rank = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(rank);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    if (values[above] == TimedOut) {
        return rank == static_cast<double>(below) && values[below] != TimedOut ? values[below]
                                                                               : TimedOut;
    }
    return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

std::string Figure(double milliseconds)
{
    if (milliseconds == TimedOut) {
        return "timeout";
    }
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", milliseconds);
    return text;
}

void PrintQuantiles(const char* label, const std::vector<double>& values)
{
    std::printf("  %-18s %10s %10s %10s\n", label, Figure(Quantile(values, 0.5)).c_str(),
                Figure(Quantile(values, 0.25)).c_str(), Figure(Quantile(values, 0.75)).c_str());
}

void CompareWithSerialReads(const std::string& plugin, const std::string& serial, long rounds)
{
    const Arguments automatic = {"--automatic", ""};
    std::printf("check_brindlepost --automatic \"\" against the same reads one after another "
                "(serial_reads.exe), a process each; %ld interleaved rounds\n",
                rounds);
    std::printf("  %5s %14s %14s\n", "round", "plugin ms", "one by one ms");
    // Each once first, for the file cache and the manager.
    const Timed first = TimeRun(plugin, automatic);
    const Timed firstSerial = TimeRun(serial, {});
    std::vector<double> pooled;
    std::vector<double> alone;
    int differing = 0;
    for (long round = 0; round < rounds; ++round) {
        Timed many;
        Timed one;
        if (round % 2 == 0) {
            many = TimeRun(plugin, automatic);
            one = TimeRun(serial, {});
        } else {
            one = TimeRun(serial, {});
            many = TimeRun(plugin, automatic);
        }
        pooled.push_back(many.milliseconds);
        alone.push_back(one.milliseconds);
        differing += many.code != first.code || many.first != first.first ? 1 : 0;
        std::printf("  %5ld %14s %14s\n", round + 1, Figure(many.milliseconds).c_str(),
                    Figure(one.milliseconds).c_str());
    }
    std::printf("  %-18s %10s %10s %10s\n", "ms", "median", "q1", "q3");
    PrintQuantiles("plugin", pooled);
    PrintQuantiles("one after another", alone);
    const double pooledMedian = Quantile(pooled, 0.5);
    const double aloneMedian = Quantile(alone, 0.5);
    if (pooledMedian == TimedOut) {
        std::printf("  plugin / one after another, medians: none (the plugin's median timed out)\n");
    } else {
        std::printf("  plugin / one after another, medians: %.3f (target: at most 0.5)\n",
                    pooledMedian / aloneMedian);
    }
    std::printf("  every answer of the plugin the same but for time=: %s", differing == 0 ? "yes" : "no, ");
    if (differing != 0) {
        std::printf("%d of %ld differ from the first", differing, rounds);
    }
    std::printf("\n  plugin, exit %lu: %s\n  one after another, exit %lu: %s\n", first.code,
                first.first.c_str(), firstSerial.code, firstSerial.first.c_str());
}

// The run once more with Wine's trace+service channel on, between two
// marker lines on standard error. Wine writes a program's debug output to
// the standard error it inherited on the Unix side, not to the one it was
// given, so the child's trace lands there too, where bench/run.sh counts
// the calls between the markers. Under Wine only.
void TraceRun(const char* label, const std::string& program, const Arguments& arguments)
{
    char saved[256] = "";
    const DWORD had = GetEnvironmentVariableA("WINEDEBUG", saved, sizeof saved);
    (void)SetEnvironmentVariableA("WINEDEBUG", "trace+service");
    (void)std::fprintf(stderr, "bench-trace-begin\tpool\t%s\n", label);
    (void)std::fflush(stderr);
    // A run the trace slowed past the plugin's timeout made fewer calls
    // than the check makes: it is reported as timed out, with no count.
    if (AnsweredTimedOut(RunProgram(program, arguments).out)) {
        (void)std::fprintf(stderr, "bench-trace-timed-out\n");
    }
    (void)std::fprintf(stderr, "bench-trace-end\n");
    (void)std::fflush(stderr);
    (void)SetEnvironmentVariableA("WINEDEBUG", had > 0 && had < sizeof saved ? saved : nullptr);
}

struct Peak
{
    bool started = false;
    DWORD code = 0;
    SIZE_T afterEnd = 0; // 0 where the platform keeps no counters of an ended process
    SIZE_T lastSeen = 0; // the highest reading while it ran
};

SIZE_T PeakWorkingSet(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE
               ? counters.PeakWorkingSetSize
               : 0;
}

// The program's peak working set: read every millisecond while it runs,
// and once it has ended. Its output goes nowhere.
Peak MeasurePeak(const std::string& program, const Arguments& arguments)
{
    Peak peak;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    if (nowhere == INVALID_HANDLE_VALUE) {
        return peak;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nowhere;
    startup.hStdError = nowhere;
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    PROCESS_INFORMATION process = {};
    peak.started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process) != FALSE;
    (void)CloseHandle(nowhere);
    if (!peak.started) {
        return peak;
    }
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        peak.lastSeen = std::max(peak.lastSeen, PeakWorkingSet(process.hProcess));
    }
    peak.afterEnd = PeakWorkingSet(process.hProcess);
    (void)GetExitCodeProcess(process.hProcess, &peak.code);
    (void)CloseHandle(process.hThread);
    (void)CloseHandle(process.hProcess);
    return peak;
}

void ReportPeak(const std::string& plugin)
{
    std::printf("peak working set of check_brindlepost --automatic \"\", %d runs:\n", PeakRuns);
    for (int run = 0; run < PeakRuns; ++run) {
        const Peak peak = MeasurePeak(plugin, {"--automatic", ""});
        if (!peak.started) {
            std::printf("  the plugin did not start (%lu)\n", GetLastError());
            return;
        }
        if (peak.afterEnd > 0) {
            std::printf("  exit %lu: %llu KB, read once it ended\n", peak.code,
                        static_cast<unsigned long long>(peak.afterEnd / 1024));
        } else {
            std::printf("  exit %lu: %llu KB, the last reading while it ran (none after its end)\n",
                        peak.code, static_cast<unsigned long long>(peak.lastSeen / 1024));
        }
    }
}

// `count` checks started at one moment, then the next check on its own, and
// where that one was not answered, one every second or so for
// RecoverySeconds. Whether the manager answered a check in the end.
constexpr double RecoverySeconds = 30;

bool CheckAtOnce(const std::string& plugin, long count)
{
    const Arguments arguments = {"-t", AtOnceTimeout, "--automatic", ""};
    std::vector<Timed> runs(static_cast<std::size_t>(count));
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (go == nullptr) {
        std::printf("%ld checks at once: no event to start them on (%lu)\n", count, GetLastError());
        return true;
    }
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (Timed& run : runs) {
        threads.emplace_back([&run, &plugin, &arguments, go] {
            (void)WaitForSingleObject(go, INFINITE);
            run = TimeRun(plugin, arguments);
        });
    }
    const double began = MillisecondsNow();
    (void)SetEvent(go);
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double all = MillisecondsNow() - began;
    (void)CloseHandle(go);
    int answered = 0;
    int unknown = 0;
    int timedOut = 0;
    int notStarted = 0;
    std::vector<double> times;
    std::string failure;
    for (const Timed& run : runs) {
        if (!run.started) {
            ++notStarted;
        } else if (run.timedOut) {
            ++timedOut;
        } else if (run.code <= 2) {
            ++answered;
            times.push_back(run.milliseconds);
        } else {
            ++unknown;
            failure = failure.empty() ? run.first : failure;
        }
    }
    std::printf("%ld checks of -t %s --automatic \"\" started at once, %.0f ms until the last "
                "ended:\n",
                count, AtOnceTimeout, all);
    std::printf("  %d answered with the services' states, %d timed out, %d answered UNKNOWN "
                "otherwise, %d did not start\n",
                answered, timedOut, unknown, notStarted);
    if (!times.empty()) {
        std::printf("  the answered ones, ms: median %s  slowest %s\n",
                    Figure(Quantile(times, 0.5)).c_str(), Figure(Quantile(times, 1.0)).c_str());
    }
    if (!failure.empty()) {
        std::printf("  the first UNKNOWN: %s\n", failure.c_str());
    }
    const Timed next = TimeRun(plugin, arguments);
    if (!next.started) {
        std::printf("  the next check did not start (%lu)\n", next.startError);
    } else if (next.timedOut) {
        std::printf("  the next check, on its own: timed out, exit %lu: %s\n", next.code,
                    next.first.c_str());
    } else {
        std::printf("  the next check, on its own: %s in %s ms, exit %lu: %s\n",
                    next.code <= 2 ? "the manager answered it" : "answered UNKNOWN",
                    Figure(next.milliseconds).c_str(), next.code, next.first.c_str());
    }
    if (next.started && !next.timedOut && next.code <= 2) {
        return true;
    }
    // A refused connection takes Wine's client some 5 s to give up on.
    const double since = MillisecondsNow();
    int tries = 0;
    while (MillisecondsNow() - since < RecoverySeconds * 1000.0) {
        Sleep(1000);
        ++tries;
        const Timed again = TimeRun(plugin, arguments);
        if (again.started && !again.timedOut && again.code <= 2) {
            std::printf("  the manager answered a check again %.1f s after that one (try %d)\n",
                        (MillisecondsNow() - since) / 1000.0, tries);
            return true;
        }
    }
    std::printf("  the manager answered none of %d more checks in the %.0f s after that one\n",
                tries, RecoverySeconds);
    return false;
}

// Removes the 1,000 services: deleted through the manager, where it still
// takes a connection, without waiting for each to go, and their keys with
// them, which Wine's manager leaves in the registry, for the prefix's next
// start to start all 1,000. Once many checks at once have left Wine's
// manager answering "RPC server too busy" (1723), the keys go all the same.
// False when the manager refused.
bool RemoveServices(bool managerAnswers)
{
    SC_HANDLE manager = managerAnswers
                            ? OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT)
                            : nullptr;
    const DWORD refused = manager == nullptr ? GetLastError() : 0;
    for (int i = 0; i < ExtraServices; ++i) {
        SC_HANDLE service =
            manager == nullptr ? nullptr : OpenServiceA(manager, ExtraKey(i).c_str(), DELETE);
        if (service != nullptr) {
            (void)DeleteService(service);
            (void)CloseServiceHandle(service);
        }
        (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                             (R"(SYSTEM\CurrentControlSet\Services\)" + ExtraKey(i)).c_str());
    }
    if (manager == nullptr && managerAnswers) {
        std::printf("pool_bench: the manager refused the services' removal (%lu); their keys are "
                    "gone from the registry\n",
                    refused);
        return false;
    }
    if (manager == nullptr) {
        std::printf("pool_bench: the manager answers no check: the services' keys are removed "
                    "from the registry, which it reads when it starts again\n");
        return true;
    }
    (void)CloseServiceHandle(manager);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : DefaultRounds;
    const long atOnce = argc > 3 ? std::strtol(argv[3], nullptr, 10) : DefaultAtOnce;
    if (argc < 2 || CheckServiceRights() != ERROR_SUCCESS || rounds < 1 || atOnce < 1) {
        (void)std::fprintf(stderr, "usage: pool_bench PATH\\TO\\check_brindlepost.exe [ROUNDS] "
                                   "[AT_ONCE], as an administrator\n");
        return 2;
    }
    const std::string plugin = WindowsPath(argv[1]);
    const std::string serial = OwnFolder() + "serial_reads.exe";
    (void)RemoveAllFixtures();
    int registered = 0;
    for (int i = 0; i < ExtraServices; ++i) {
        // One after another: Wine's manager fails some creations made from
        // several threads at once.
        if (RegisterFixture(ExtraKey(i), "Brindlepost E2E Pool Bench " + std::to_string(i)) ==
                ERROR_SUCCESS &&
            SetStartType(ExtraKey(i), SERVICE_AUTO_START) == ERROR_SUCCESS) {
            ++registered;
        }
    }
    std::printf("pool_bench: %d more automatic services, stopped%s\n", registered,
                UnderWine() ? ", under Wine" : "");
    CompareWithSerialReads(plugin, serial, rounds);
    if (UnderWine()) {
        TraceRun("check_brindlepost --automatic \"\"", plugin, {"--automatic", ""});
        TraceRun("serial_reads.exe, one after another", serial, {});
    }
    std::printf("\n");
    ReportPeak(plugin);
    std::printf("\n");
    const bool managerAnswers = CheckAtOnce(plugin, atOnce);
    (void)std::fflush(stdout);
    return RemoveServices(managerAnswers) ? 0 : 1;
}
