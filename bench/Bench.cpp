// What a check costs, measured, not asserted: the wall time of one check
// against the floor (floor.exe, which only connects to the service manager
// and closes it again), with the fixture services registered and then with
// 1,000 more, stopped and started on demand; the plugin's
// (check_brindlepost.exe, beside the exe) single check against the bare
// command's; 20 named services in one plugin call against 20 calls of one
// name each (with the fixtures only); and --automatic against the single
// check; then --automatic with those 1,000 automatic (stopped, so each is
// read and listed), timed from the answer's last byte to the process's end,
// and with 1,100 automatic services of 250-character display names, whose
// listing passes one 256 KB call. Runs are
// interleaved, in a new order each round, so drift in the machine's load
// falls on every variant alike. Prints medians, means, quartiles and ratios
// to the floor (a variant any of whose runs the plugin answered with its
// timeout's answer is printed as timed out, never as a figure), and the calls each variant makes to the service manager:
// counted through the fake (count_requests.exe --here, beside this exe,
// over a copy of this manager as it is in that set of rounds) and, under
// Wine, traced by its trace+service channel on standard error, where
// bench/run.sh counts them. A Windows program, so the
// same figures come from Wine here and from Windows itself (where only the
// fake counts).
//
//   bench.exe PATH\TO\brindlepost.exe [ROUNDS]
//   bench.exe --hung PATH\TO\check_brindlepost.exe COMPUTER [ROUNDS]
//
// The first needs floor.exe and count_requests.exe beside it, and an
// administrator: it registers and removes services. The second times the
// plugin's answer with -t 2 when COMPUTER's service manager never answers:
// the caller makes it so (bench/run.sh stops Wine's services.exe; on
// Windows an address that drops every packet, 192.0.2.1, holds the
// connection as long as that).
#include "bench/Timeout.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int ExtraServices = 1000;
// Enough 250-character display names for the listing to pass 256 KB.
constexpr int LongNamedServices = 1100;
constexpr std::size_t LongDisplayName = 250;
const std::string BenchKey = std::string(FixturePrefix) + "Bench";
constexpr char BenchName[] = "Brindlepost E2E Bench";
// The services the plugin checks by name, all running; bench/CountRequests.cpp
// scripts the same ones.
constexpr int NamedServices = 20;

std::string NamedKey(int index)
{
    return std::string(FixturePrefix) + "Named" + std::to_string(index);
}

std::string NamedName(int index)
{
    return "Brindlepost E2E Named " + std::to_string(index);
}

using Arguments = std::vector<std::string>;

// One variant is one run of the program, or several in a row (20 checks of
// one name each): its time is theirs together.
struct Variant
{
    const char* label;
    std::string program;
    std::vector<Arguments> runs;
    std::vector<double> milliseconds;
    int timedOut; // the timed rounds any of whose runs answered with a timeout
};

double Milliseconds(Variant& variant)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER began;
    LARGE_INTEGER ended;
    bool timedOut = false;
    (void)QueryPerformanceFrequency(&frequency);
    (void)QueryPerformanceCounter(&began);
    for (const Arguments& arguments : variant.runs) {
        timedOut = AnsweredTimedOut(RunProgram(variant.program, arguments).out) || timedOut;
    }
    (void)QueryPerformanceCounter(&ended);
    variant.timedOut += timedOut ? 1 : 0;
    return static_cast<double>(ended.QuadPart - began.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

void Measure(std::vector<Variant>& variants, long rounds)
{
    std::vector<Variant*> order;
    for (Variant& variant : variants) {
        variant.milliseconds.clear();
        (void)Milliseconds(variant); // warms the file cache and the manager
        variant.timedOut = 0;
        order.push_back(&variant);
    }
    std::mt19937 shuffle(std::random_device{}());
    for (long round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (Variant* variant : order) {
            variant->milliseconds.push_back(Milliseconds(*variant));
        }
    }
}

// The sample's value at a fraction of the way through it, interpolated.
double Quantile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const double at = fraction * static_cast<double>(samples.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, samples.size() - 1);
    return samples[low] + (samples[high] - samples[low]) * (at - static_cast<double>(low));
}

double Mean(const std::vector<double>& samples)
{
    return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

// Median and mean, each also as a ratio to the floor's, and the quartiles:
// a process start can fall into a slower step some tens of milliseconds up,
// for every variant alike; then the median jumps while the mean moves by the
// share of runs that took the step.
void Report(const char* title, const std::vector<Variant>& variants)
{
    std::printf("%s\n  %-44s %8s %8s %8s %8s   x floor: median   mean\n", title, "ms", "median",
                "mean", "q1", "q3");
    const double floorMedian = Quantile(variants[0].milliseconds, 0.5);
    const double floorMean = Mean(variants[0].milliseconds);
    for (const Variant& variant : variants) {
        if (variant.timedOut > 0) {
            std::printf("  %-44s timed out (%d of %zu rounds)\n", variant.label, variant.timedOut,
                        variant.milliseconds.size());
            continue;
        }
        const double median = Quantile(variant.milliseconds, 0.5);
        const double mean = Mean(variant.milliseconds);
        std::printf("  %-44s %8.1f %8.1f %8.1f %8.1f   %15.3f %6.3f\n", variant.label, median, mean,
                    Quantile(variant.milliseconds, 0.25), Quantile(variant.milliseconds, 0.75),
                    median / floorMedian, mean / floorMean);
    }
}

double Ratio(const Variant& variant, const Variant& floor, bool median)
{
    return median ? Quantile(variant.milliseconds, 0.5) / Quantile(floor.milliseconds, 0.5)
                  : Mean(variant.milliseconds) / Mean(floor.milliseconds);
}

void PrintRatio(const char* what, const Variant& variant, const Variant& against)
{
    if (variant.timedOut > 0 || against.timedOut > 0) {
        std::printf("  %-62s none: timed out\n", what);
        return;
    }
    std::printf("  %-62s median %6.3f  mean %6.3f\n", what, Ratio(variant, against, true),
                Ratio(variant, against, false));
}

// The variant's runs once more with Wine's trace+service channel on, between
// two marker lines on standard error. Wine writes a program's debug output
// to the standard error it inherited on the Unix side, not to the one it
// was given, so the trace of every child lands there too, where bench/run.sh
// counts the calls between the markers. Under Wine only.
void TraceCalls(const char* set, const Variant& variant)
{
    char saved[256] = "";
    const DWORD had = GetEnvironmentVariableA("WINEDEBUG", saved, sizeof saved);
    (void)SetEnvironmentVariableA("WINEDEBUG", "trace+service");
    (void)std::fprintf(stderr, "bench-trace-begin\t%s\t%s\n", set, variant.label);
    (void)std::fflush(stderr);
    for (const Arguments& arguments : variant.runs) {
        // A run the trace slowed past the plugin's timeout made fewer calls
        // than the check makes: it is reported as timed out, with no count.
        const ProgramRun run = RunProgram(variant.program, arguments);
        if (AnsweredTimedOut(run.out)) {
            (void)std::fprintf(stderr, "bench-trace-timed-out\n");
        }
    }
    (void)std::fprintf(stderr, "bench-trace-end\n");
    (void)std::fflush(stderr);
    (void)SetEnvironmentVariableA("WINEDEBUG", had > 0 && had < sizeof saved ? saved : nullptr);
}

// The plugin's calls for these runs through the fake over a copy of this
// manager as it is now (count_requests.exe --here, which copies it once),
// one line per run, or the line of the first run and how many runs alike.
std::string FakeCalls(const Variant& variant)
{
    Arguments here = {"--here"};
    for (const Arguments& arguments : variant.runs) {
        if (here.size() > 1) {
            here.push_back("--next");
        }
        here.insert(here.end(), arguments.begin(), arguments.end());
    }
    const std::string out = RunProgram(OwnFolder() + "count_requests.exe", here).out;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        std::string line = out.substr(at, end - at);
        line.erase(line.find_last_not_of('\r') + 1);
        if (!line.empty()) {
            lines.push_back(line);
        }
        at = end + 1;
    }
    if (lines.empty()) {
        return "count_requests.exe said nothing";
    }
    if (lines.size() > 1 && std::all_of(lines.begin(), lines.end(),
                                        [&lines](const std::string& line) { return line == lines[0]; })) {
        return std::to_string(lines.size()) + " runs, each " + lines[0];
    }
    std::string all;
    for (const std::string& line : lines) {
        all += (all.empty() ? "" : "; ") + line;
    }
    return all;
}

// What each plugin variant calls, through the fake; under Wine each
// variant's runs are traced too (see TraceCalls).
void ReportCalls(const char* set, const std::vector<Variant>& variants, std::size_t firstPlugin)
{
    std::printf("  the service manager's calls of each plugin variant, through the fake:\n");
    for (std::size_t i = firstPlugin; i < variants.size(); ++i) {
        std::printf("  %s\n      %s\n", variants[i].label, FakeCalls(variants[i]).c_str());
    }
    for (std::size_t i = 0; i < variants.size() && UnderWine(); ++i) {
        TraceCalls(set, variants[i]);
    }
}

std::string ExtraKey(int index)
{
    char key[64];
    (void)std::snprintf(key, sizeof key, "%sExtra%04d", FixturePrefix, index);
    return key;
}

// The plugin with -t 2 against a manager that never answers: how long its
// UNKNOWN takes, over the rounds, and what it said the first time.
int TimeHungAnswers(const std::string& plugin, const std::string& computer, long rounds)
{
    Variant hung = {"check_brindlepost -t 2, no answer", plugin,
                    {{"-t", "2", computer, "Brindlepost Bench Hung"}}, {}, 0};
    const ProgramRun first = RunProgram(hung.program, hung.runs[0]);
    std::printf("check_brindlepost -t 2 %s, a manager that never answers: %s",
                computer.empty() ? "\"\"" : computer.c_str(), first.out.c_str());
    for (long round = 0; round < rounds; ++round) {
        hung.milliseconds.push_back(Milliseconds(hung));
    }
    std::printf("  %ld runs, ms: median %.1f  min %.1f  max %.1f  (the timeout: 2000)\n", rounds,
                Quantile(hung.milliseconds, 0.5), Quantile(hung.milliseconds, 0.0),
                Quantile(hung.milliseconds, 1.0));
    return 0;
}

// One run with standard output on a pipe, read as it comes, as an agent
// reads it: the whole run, and the time from the answer's last byte to the
// process's end, which an agent waits for too.
struct Tail
{
    bool started;
    double total;
    double afterLastByte;
    DWORD exitCode;
    std::string firstLine;
    bool timedOut;
};

Tail TimeTheEnd(const std::string& program, const Arguments& arguments)
{
    Tail tail = {};
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, &inherited, 0) == FALSE) {
        return tail;
    }
    (void)SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process = {};
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    const double began = MillisecondsNow();
    tail.started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process) != FALSE;
    (void)CloseHandle(write);
    if (!tail.started) {
        (void)CloseHandle(read);
        return tail;
    }
    std::string out;
    double lastByte = began;
    char chunk[65536];
    DWORD count = 0;
    while (ReadFile(read, chunk, sizeof chunk, &count, nullptr) != FALSE && count > 0) {
        lastByte = MillisecondsNow();
        out.append(chunk, count);
    }
    (void)WaitForSingleObject(process.hProcess, INFINITE);
    const double ended = MillisecondsNow();
    (void)GetExitCodeProcess(process.hProcess, &tail.exitCode);
    (void)CloseHandle(process.hThread);
    (void)CloseHandle(process.hProcess);
    (void)CloseHandle(read);
    tail.total = ended - began;
    tail.afterLastByte = ended - lastByte;
    tail.firstLine = out.substr(0, std::min(out.find('\n'), std::size_t{300}));
    tail.timedOut = AnsweredTimedOut(out);
    return tail;
}

// --automatic over the services registered now, `rounds` times: the whole
// run and the time from its last byte to its end, median and most.
void ReportTheEnd(const char* title, const std::string& plugin, const Arguments& arguments,
                  long rounds)
{
    std::vector<double> totals;
    std::vector<double> tails;
    Tail first = {};
    int timedOut = 0;
    for (long round = 0; round < rounds; ++round) {
        const Tail tail = TimeTheEnd(plugin, arguments);
        if (!tail.started) {
            std::printf("%s: the plugin did not start (%lu)\n", title, GetLastError());
            return;
        }
        first = round == 0 ? tail : first;
        timedOut += tail.timedOut ? 1 : 0;
        totals.push_back(tail.total);
        tails.push_back(tail.afterLastByte);
    }
    std::printf("%s\n  exit %lu: %s\n", title, first.exitCode, first.firstLine.c_str());
    // A timeout's whole run is the timeout, no time of the check; its end
    // after the answer is still the process's.
    char whole[96];
    if (timedOut > 0) {
        (void)std::snprintf(whole, sizeof whole, "whole run timed out (%d of %ld runs)", timedOut,
                            rounds);
    } else {
        (void)std::snprintf(whole, sizeof whole, "whole run median %.1f  max %.1f",
                            Quantile(totals, 0.5), Quantile(totals, 1.0));
    }
    std::printf("  %ld runs, ms: %s;"
                " last byte to the process's end median %.1f  max %.1f (target: under 50)\n",
                rounds, whole, Quantile(tails, 0.5), Quantile(tails, 1.0));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 4 && std::string(argv[1]) == "--hung") {
        const long rounds = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 5;
        return TimeHungAnswers(WindowsPath(argv[2]), argv[3], rounds < 1 ? 1 : rounds);
    }
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: bench PATH\\TO\\brindlepost.exe [ROUNDS]\n"
                                    "       bench --hung PATH\\TO\\check_brindlepost.exe COMPUTER [ROUNDS]\n");
        return 2;
    }
    const std::string exe = WindowsPath(argv[1]);
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 40;
    if (CheckServiceRights() != ERROR_SUCCESS || rounds < 2) {
        (void)std::fprintf(stderr, "bench needs an administrator and at least 2 rounds\n");
        return 2;
    }
    (void)RemoveAllFixtures();
    bool started = RegisterFixture(BenchKey, BenchName) == ERROR_SUCCESS &&
                   StartFixture(BenchKey, "4") == ERROR_SUCCESS;
    for (int i = 0; i < NamedServices && started; ++i) {
        started = RegisterFixture(NamedKey(i), NamedName(i)) == ERROR_SUCCESS &&
                  StartFixture(NamedKey(i), "4") == ERROR_SUCCESS;
    }
    started = started && WaitForState(BenchKey, {SERVICE_RUNNING});
    for (int i = 0; i < NamedServices && started; ++i) {
        started = WaitForState(NamedKey(i), {SERVICE_RUNNING});
    }
    if (!started) {
        (void)std::fprintf(stderr, "the bench fixtures did not start\n");
        (void)RemoveAllFixtures();
        return 1;
    }
    char system[MAX_PATH + 1];
    const std::string sc = std::string(system, GetSystemDirectoryA(system, sizeof system)) + "\\sc.exe";
    const std::string plugin = exe.substr(0, exe.find_last_of('\\') + 1) + "check_brindlepost.exe";
    Arguments twenty = {""};
    std::vector<Arguments> eachAlone;
    for (int i = 0; i < NamedServices; ++i) {
        twenty.push_back(NamedName(i));
        eachAlone.push_back({"", NamedName(i)});
    }
    // The plugin's variants from (e) on.
    constexpr std::size_t FirstPlugin = 4;
    std::vector<Variant> variants = {
        {"(a) floor: open and close the manager", OwnFolder() + "floor.exe", {{""}}, {}, 0},
        {"(b) brindlepost, running service", exe, {{"", BenchName}}, {}, 0},
        {"(c) brindlepost, unknown name", exe, {{"", "No Such Service"}}, {}, 0},
        {"(d) sc query, running service", sc, {{"query", BenchKey}}, {}, 0},
        {"(e) check_brindlepost, running service", plugin, {{"", BenchName}}, {}, 0},
        {"(f) check_brindlepost, 20 names in 1 call", plugin, {twenty}, {}, 0},
        {"(g) check_brindlepost, 20 calls of 1 name", plugin, eachAlone, {}, 0},
        {"(h) check_brindlepost --automatic", plugin, {{"--automatic", ""}}, {}, 0},
    };
    std::printf("%ld interleaved rounds%s\n", rounds, UnderWine() ? ", under Wine" : "");
    Measure(variants, rounds);
    Report("the fixtures registered (1 + 20 named, running)", variants);
    ReportCalls("registered", variants, FirstPlugin);
    // The same check in the plugin's process: the goal is at most 1.05.
    std::printf("ratios, interleaved:\n");
    PrintRatio("(e) check_brindlepost / (b) bare check (goal: at most 1.05)", variants[4], variants[1]);
    PrintRatio("(f) 20 names in 1 call / (g) 20 calls (target: at most 0.25)", variants[5], variants[6]);
    PrintRatio("(h) --automatic / (e) one name", variants[7], variants[4]);
    // 1,000 stopped services more change what --automatic reads, and what
    // the others only list past; (f) and (g) read nothing of them, and at
    // 2 s a round (g) would double the set's time.
    std::vector<Variant> base = variants;
    base.erase(base.begin() + 5, base.begin() + 7);
    variants = base;

    for (int i = 0; i < ExtraServices; ++i) {
        (void)RegisterFixture(ExtraKey(i), "Brindlepost E2E Extra " + std::to_string(i));
    }
    Measure(variants, rounds);
    Report("1,000 more services registered, stopped, started on demand", variants);
    ReportCalls("1,000 more", variants, FirstPlugin);

    // The same 1,000 automatic: each is opened, read and listed, and kept
    // open until the process ends. At most 10 rounds: each reads them all.
    for (int i = 0; i < ExtraServices; ++i) {
        (void)SetStartType(ExtraKey(i), SERVICE_AUTO_START);
    }
    const long endRounds = std::min(rounds, 10L);
    ReportTheEnd("(i) check_brindlepost --automatic, the 1,000 more automatic and stopped",
                 plugin, {"--automatic", ""}, endRounds);
    for (int i = 0; i < ExtraServices; ++i) {
        (void)RemoveFixture(ExtraKey(i));
    }
    // A listing past 256 KB: once, at -t 30; what it gives is printed.
    for (int i = 0; i < LongNamedServices; ++i) {
        std::string display = "Brindlepost E2E Long " + std::to_string(i) + " ";
        display.resize(LongDisplayName, 'L');
        if (RegisterFixture(ExtraKey(i), display) == ERROR_SUCCESS) {
            (void)SetStartType(ExtraKey(i), SERVICE_AUTO_START);
        }
    }
    ReportTheEnd("(j) check_brindlepost -t 30 --automatic, 1,100 automatic and stopped with "
                 "250-character display names",
                 plugin, {"-t", "30", "--automatic", ""}, 1);
    (void)RemoveAllFixtures();
    std::printf("ratios, interleaved:\n");
    PrintRatio("(e) check_brindlepost / (b) bare check (goal: at most 1.05)", variants[4], variants[1]);
    PrintRatio("(h) --automatic / (e) one name", variants[5], variants[4]);
    // The two sets of rounds run minutes apart, and the machine drifts in
    // between; each is compared through its own floor.
    std::printf("x floor with 1,000 more services / x floor without:  median   mean\n");
    for (std::size_t i = 1; i < variants.size(); ++i) {
        if (variants[i].timedOut > 0 || base[i].timedOut > 0 || variants[0].timedOut > 0) {
            std::printf("  %-40s none: timed out\n", variants[i].label);
            continue;
        }
        std::printf("  %-40s %15.3f %6.3f\n", variants[i].label,
                    Ratio(variants[i], variants[0], true) / Ratio(base[i], base[0], true),
                    Ratio(variants[i], variants[0], false) / Ratio(base[i], base[0], false));
    }
    return 0;
}
