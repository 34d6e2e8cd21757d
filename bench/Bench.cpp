// What a check costs, measured, not asserted: the wall time of one check
// against the floor (floor.exe, which only connects to the service manager
// and closes it again), with one fixture service registered and then with
// 1,000 more, and the plugin's (check_brindlepost.exe, beside the exe)
// against the bare check. Runs are interleaved, in a new order each round,
// so drift in the machine's load falls on every variant alike. Prints
// medians, means, quartiles and ratios to the floor. A Windows program, so
// the same figures come from Wine here and from Windows itself.
//
//   bench.exe PATH\TO\brindlepost.exe [ROUNDS]
//   bench.exe --hung PATH\TO\check_brindlepost.exe COMPUTER [ROUNDS]
//
// The first needs floor.exe beside it, and an administrator: it registers
// and removes services. The second times the plugin's answer with -t 2
// when COMPUTER's service manager never answers: the caller makes it so
// (bench/run.sh stops Wine's services.exe; on Windows an address that
// drops every packet, 192.0.2.1, holds the connection as long as that).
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
const std::string BenchKey = std::string(FixturePrefix) + "Bench";
constexpr char BenchName[] = "Brindlepost E2E Bench";

struct Variant
{
    const char* label;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<double> milliseconds;
};

double Milliseconds(const Variant& variant)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER began;
    LARGE_INTEGER ended;
    (void)QueryPerformanceFrequency(&frequency);
    (void)QueryPerformanceCounter(&began);
    (void)RunProgram(variant.program, variant.arguments);
    (void)QueryPerformanceCounter(&ended);
    return static_cast<double>(ended.QuadPart - began.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

void Measure(std::vector<Variant>& variants, long rounds)
{
    std::vector<Variant*> order;
    for (Variant& variant : variants) {
        variant.milliseconds.clear();
        (void)Milliseconds(variant); // warms the file cache and the manager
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
    std::printf("%s\n  %-40s %8s %8s %8s %8s   x floor: median   mean\n", title, "ms", "median",
                "mean", "q1", "q3");
    const double floorMedian = Quantile(variants[0].milliseconds, 0.5);
    const double floorMean = Mean(variants[0].milliseconds);
    for (const Variant& variant : variants) {
        const double median = Quantile(variant.milliseconds, 0.5);
        const double mean = Mean(variant.milliseconds);
        std::printf("  %-40s %8.1f %8.1f %8.1f %8.1f   %15.3f %6.3f\n", variant.label, median, mean,
                    Quantile(variant.milliseconds, 0.25), Quantile(variant.milliseconds, 0.75),
                    median / floorMedian, mean / floorMean);
    }
}

double Ratio(const Variant& variant, const Variant& floor, bool median)
{
    return median ? Quantile(variant.milliseconds, 0.5) / Quantile(floor.milliseconds, 0.5)
                  : Mean(variant.milliseconds) / Mean(floor.milliseconds);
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
                    {"-t", "2", computer, "Brindlepost Bench Hung"}, {}};
    const ProgramRun first = RunProgram(hung.program, hung.arguments);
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
    if (RegisterFixture(BenchKey, BenchName) != ERROR_SUCCESS || StartFixture(BenchKey, "4") != ERROR_SUCCESS ||
        !WaitForState(BenchKey, {SERVICE_RUNNING})) {
        (void)std::fprintf(stderr, "the bench fixture did not start\n");
        (void)RemoveAllFixtures();
        return 1;
    }
    char system[MAX_PATH + 1];
    const std::string sc = std::string(system, GetSystemDirectoryA(system, sizeof system)) + "\\sc.exe";
    std::vector<Variant> variants = {
        {"(a) floor: open and close the manager", OwnFolder() + "floor.exe", {""}, {}},
        {"(b) brindlepost, running service", exe, {"", BenchName}, {}},
        {"(c) brindlepost, unknown name", exe, {"", "No Such Service"}, {}},
        {"(d) sc query, running service", sc, {"query", BenchKey}, {}},
        {"(e) check_brindlepost, running service",
         exe.substr(0, exe.find_last_of('\\') + 1) + "check_brindlepost.exe", {"", BenchName}, {}},
    };
    std::printf("%ld interleaved rounds%s\n", rounds, UnderWine() ? ", under Wine" : "");
    Measure(variants, rounds);
    Report("1 fixture service registered", variants);
    // The same check in the plugin's process: the goal is at most 1.05.
    std::printf("check_brindlepost / bare check, interleaved:  median %.3f  mean %.3f\n",
                Ratio(variants[4], variants[1], true), Ratio(variants[4], variants[1], false));
    const std::vector<Variant> base = variants;

    for (int i = 0; i < ExtraServices; ++i) {
        (void)RegisterFixture(ExtraKey(i), "Brindlepost E2E Extra " + std::to_string(i));
    }
    Measure(variants, rounds);
    (void)RemoveAllFixtures();
    Report("1,000 more services registered", variants);
    // The two sets of rounds run minutes apart, and the machine drifts in
    // between; each is compared through its own floor.
    std::printf("x floor with 1,000 more services / x floor without:  median   mean\n");
    for (std::size_t i = 1; i < variants.size(); ++i) {
        std::printf("  %-40s %15.3f %6.3f\n", variants[i].label,
                    Ratio(variants[i], variants[0], true) / Ratio(base[i], base[0], true),
                    Ratio(variants[i], variants[0], false) / Ratio(base[i], base[0], false));
    }
    return 0;
}
