// wan_bench [ROUNDS]: what a check costs against a computer across a slow
// network. Through the fake platform, each service-manager call a round trip
// that takes 1, 30 or 150 ms (slept for real, one call at a time on each
// connection, as the platform's RPC serves them), and the process clock on
// real time so that the plugin's own timeout fires. Times
// check_brindlepost.exe from its arguments to the end of its process
// (RunPlugin) and brindlepost.exe's probe (RunProbe) on
// std::chrono::steady_clock. Prints, never asserts: ROUNDS rounds (3 by
// default), every row at every delay in each, and the median wall time of
// each; a row any of whose runs the plugin answered with a timeout's
// answer ("LEVEL - timed out after", bench/Timeout.h) is printed as timed
// out, never as a figure.
//
// The rows, each what it models:
//   automatic          --automatic "" on a server of 170 automatic services,
//                      30 of them stopped, beside 40 running manual ones: the
//                      listing, and the configuration of each stopped one
//   automatic, +150    the same server with 150 more stopped manual or
//                      disabled services, installed but unused: each still
//                      opened and its start type read
//   20 names           20 running services named in one call
//   20 x one name      the same 20, one process each, as an agent that checks
//                      each service on its own: the sums of the 20 runs
//   one name           one running service named
//   probe              brindlepost.exe's probe of one service, which also
//                      closes its two handles
//   2 names, slow conn 2
//                      two running services named, at -t 1, on a server
//                      whose second connection takes 3 s to open (the
//                      first as quickly as any call): what the first
//                      connection can answer alone must not wait for it
// For each: the wall time, the service-manager calls logged by the time the
// plugin answered, the connections opened, the most calls in flight at
// once, the exit code, and whether it answered within its timeout (8 s,
// the default, for all but the last row; the probe's against the same).
// Then the ratios of 20 names to 20 x one name, and of one name to the
// probe.
#include "bench/Timeout.h"
#include "check/Plugin.h"
#include "probe/Probe.h"
#include "tests/fake/Fake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr ULONGLONG Delays[] = {1, 30, 150};
constexpr unsigned DefaultRounds = 3;
// The plugin's default timeout, which every row but the last runs with.
constexpr unsigned DefaultTimeoutSeconds = 8;
constexpr int Names = 20;
// The last row's: its timeout, and what its second connection takes.
constexpr unsigned ShortTimeoutSeconds = 1;
constexpr ULONGLONG SlowConnectionMilliseconds = 3000;

// The calls that are round trips to the computer.
constexpr const char* RoundTrips[] = {"OpenSCManager",      "GetServiceKeyName",
                                      "OpenService",        "QueryServiceStatus",
                                      "QueryServiceConfig", "EnumServicesStatusEx",
                                      "CloseServiceHandle"};

struct Run
{
    double milliseconds = 0;
    std::size_t calls = 0;
    std::size_t connections = 0;
    std::size_t mostInFlight = 0;
    int code = 0;
    bool timedOut = false;
};

std::string Numbered(const char* stem, int number)
{
    char text[64];
    (void)std::snprintf(text, sizeof text, "%s %03d", stem, number);
    return text;
}

// A server's services: 170 automatic (the first 30 stopped), 40 running
// manual, and `unused` stopped manual or disabled ones.
std::vector<FakeService> Server(int unused)
{
    std::vector<FakeService> services;
    services.reserve(210 + static_cast<std::size_t>(unused));
    for (int i = 0; i < 170; ++i) {
        services.push_back(Service(Numbered("Auto", i), Numbered("Automatic Service", i),
                                   i < 30 ? SERVICE_STOPPED : SERVICE_RUNNING,
                                   SERVICE_AUTO_START));
    }
    for (int i = 0; i < 40; ++i) {
        services.push_back(Service(Numbered("Manual", i), Numbered("Manual Service", i),
                                   SERVICE_RUNNING, SERVICE_DEMAND_START));
    }
    for (int i = 0; i < unused; ++i) {
        services.push_back(Service(Numbered("Unused", i), Numbered("Unused Service", i),
                                   SERVICE_STOPPED,
                                   i % 3 == 0 ? SERVICE_DISABLED : SERVICE_DEMAND_START));
    }
    return services;
}

// The display name of a running automatic service.
std::string RunningName(int i)
{
    return Numbered("Automatic Service", 30 + i);
}

// The round trips logged before the process ended: after it, what a
// timed-out check's thread still asks takes no time and counts for nothing.
std::size_t RoundTripsIn(const std::vector<std::string>& calls)
{
    std::size_t count = 0;
    for (const std::string& call : calls) {
        if (call.rfind("TerminateProcess", 0) == 0) {
            break;
        }
        for (const char* name : RoundTrips) {
            if (call.rfind(name, 0) == 0) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void Prepare(ULONGLONG delay, int unused)
{
    ResetFake();
    Script().services = Server(unused);
    Script().callDelayMilliseconds = delay;
    Script().realClock = true;
    // The probe's name resolves to a running service.
    Script().keyName = "Auto100";
}

// The second OpenSCManagerW takes this long more than its round trip, or
// until the process has ended; the others as any call. The fake calls the
// hook as it logs each call, on the caller's thread, before it answers.
void SlowSecondConnection(ULONGLONG milliseconds)
{
    static std::atomic<int> opened{0};
    opened.store(0);
    Script().onCall = [milliseconds](const std::string& call) {
        if (call.rfind("OpenSCManagerW", 0) != 0 || opened.fetch_add(1) != 1) {
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until && FakeExitCode() == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The plugin's process with these arguments (ASCII), over a fresh server,
// whose second connection takes `slowConnection` ms more to open.
Run Plugin(ULONGLONG delay, int unused, const std::vector<std::string>& arguments,
           ULONGLONG slowConnection = 0)
{
    Prepare(delay, unused);
    if (slowConnection > 0) {
        SlowSecondConnection(slowConnection);
    }
    std::vector<FakeText> wide{Wide("check_brindlepost.exe")};
    for (const std::string& argument : arguments) {
        wide.push_back(Wide(argument));
    }
    std::vector<WCHAR*> argv;
    argv.reserve(wide.size() + 1);
    for (FakeText& argument : wide) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    BeginCapture();
    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.code = RunPlugin(static_cast<int>(wide.size()), argv.data());
    run.milliseconds = Since(start);
    // A timed-out check's thread goes on, its calls without delay once the
    // process has ended; it ends before the next run.
    JoinFakeThreads();
    run.calls = RoundTripsIn(Calls());
    run.timedOut = AnsweredTimedOut(EndCapture());
    run.connections = FakeConnections();
    run.mostInFlight = FakeMostConcurrentCalls();
    return run;
}

Run Probe(ULONGLONG delay)
{
    Prepare(delay, 0);
    BeginCapture();
    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.code = RunProbe("SRV01", RunningName(70).c_str());
    run.milliseconds = Since(start);
    (void)EndCapture();
    run.calls = RoundTripsIn(Calls());
    run.connections = FakeConnections();
    run.mostInFlight = FakeMostConcurrentCalls();
    return run;
}

// Sums over one process per name; the code is the first one's.
Run OneByOne(ULONGLONG delay)
{
    Run sum;
    for (int i = 0; i < Names; ++i) {
        const Run one = Plugin(delay, 0, {"SRV01", RunningName(i)});
        sum.code = i == 0 ? one.code : sum.code;
        sum.milliseconds += one.milliseconds;
        sum.calls += one.calls;
        sum.connections += one.connections;
        sum.mostInFlight = std::max(sum.mostInFlight, one.mostInFlight);
        sum.timedOut = sum.timedOut || one.timedOut;
    }
    return sum;
}

enum Row
{
    Automatic,
    AutomaticUnused,
    TwentyNames,
    TwentyOneByOne,
    OneName,
    ProbeOne,
    TwoNamesSlowConnection,
    RowCount
};

constexpr const char* RowNames[] = {"automatic", "automatic, +150", "20 names", "20 x one name",
                                    "one name",  "probe",           "2 names, slow conn 2"};

// The seconds a row must answer within: the timeout its plugin runs with,
// and for the probe, which has none of its own, the plugin's default.
unsigned TimeoutOf(Row row)
{
    return row == TwoNamesSlowConnection ? ShortTimeoutSeconds : DefaultTimeoutSeconds;
}

Run Measure(Row row, ULONGLONG delay)
{
    switch (row) {
    case Automatic:
        return Plugin(delay, 0, {"--automatic", ""});
    case AutomaticUnused:
        return Plugin(delay, 150, {"--automatic", ""});
    case TwentyNames: {
        std::vector<std::string> arguments{"SRV01"};
        for (int i = 0; i < Names; ++i) {
            arguments.push_back(RunningName(i));
        }
        return Plugin(delay, 0, arguments);
    }
    case TwentyOneByOne:
        return OneByOne(delay);
    case OneName:
        return Plugin(delay, 0, {"SRV01", RunningName(70)});
    case TwoNamesSlowConnection:
        return Plugin(delay, 0,
                      {"-t", std::to_string(ShortTimeoutSeconds), "SRV01", RunningName(0),
                       RunningName(1)},
                      SlowConnectionMilliseconds);
    case ProbeOne:
    case RowCount:
        break;
    }
    return Probe(delay);
}

// A row's runs at one delay: its median wall time, or none if any timed out.
struct Measured
{
    std::vector<Run> runs;
    [[nodiscard]] bool TimedOut() const
    {
        return std::any_of(runs.begin(), runs.end(), [](const Run& run) { return run.timedOut; });
    }
    [[nodiscard]] double Median() const
    {
        std::vector<double> times;
        for (const Run& run : runs) {
            times.push_back(run.milliseconds);
        }
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }
};

void PrintRatio(const char* label, const Measured& over, const Measured& under)
{
    if (over.TimedOut() || under.TimedOut()) {
        std::printf("    %-32s  none: timed out\n", label);
    } else {
        std::printf("    %-32s  %.2f\n", label, over.Median() / under.Median());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const long asked = argc > 1 ? std::strtol(argv[1], nullptr, 10) : long{DefaultRounds};
    const unsigned rounds = asked > 0 ? static_cast<unsigned>(asked) : DefaultRounds;
    constexpr std::size_t DelayCount = sizeof Delays / sizeof Delays[0];
    std::vector<std::vector<Measured>> table(DelayCount, std::vector<Measured>(RowCount));
    // Rounds interleave the rows, so that a slow moment of the machine
    // falls on all of them alike.
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t d = 0; d < DelayCount; ++d) {
            for (int row = 0; row < RowCount; ++row) {
                table[d][static_cast<std::size_t>(row)].runs.push_back(
                    Measure(static_cast<Row>(row), Delays[d]));
            }
        }
    }

    std::printf("wan_bench: each service-manager call a round trip of the delay, medians of %u "
                "rounds\n",
                rounds);
    std::printf("  %-6s %-20s %11s %6s %6s %10s %5s %4s %8s\n", "delay", "row", "wall", "calls",
                "conns", "in flight", "exit", "in s", "in time");
    for (std::size_t d = 0; d < DelayCount; ++d) {
        for (int row = 0; row < RowCount; ++row) {
            const Measured& measured = table[d][static_cast<std::size_t>(row)];
            const Run& last = measured.runs.back();
            char wall[32];
            if (measured.TimedOut()) {
                (void)std::snprintf(wall, sizeof wall, "timed out");
            } else {
                (void)std::snprintf(wall, sizeof wall, "%.0f ms", measured.Median());
            }
            // The sum of 20 processes may pass 8 s: each of them answered in time.
            const unsigned timeout = TimeoutOf(static_cast<Row>(row));
            const bool inTime = !measured.TimedOut() &&
                                (row == TwentyOneByOne || measured.Median() <= timeout * 1000.0);
            char delay[16];
            (void)std::snprintf(delay, sizeof delay, "%llu ms",
                                static_cast<unsigned long long>(Delays[d]));
            std::printf("  %-6s %-20s %11s %6zu %6zu %10zu %5d %4u %8s\n", delay, RowNames[row],
                        wall, last.calls, last.connections, last.mostInFlight, last.code, timeout,
                        inTime ? "yes" : "no");
        }
    }
    std::printf("ratios of the median wall times:\n");
    for (std::size_t d = 0; d < DelayCount; ++d) {
        std::printf("  %llu ms\n", static_cast<unsigned long long>(Delays[d]));
        PrintRatio("20 names / 20 x one name", table[d][TwentyNames], table[d][TwentyOneByOne]);
        PrintRatio("one name / probe", table[d][OneName], table[d][ProbeOne]);
    }
    return 0;
}
