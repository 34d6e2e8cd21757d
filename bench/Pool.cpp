// What the pool of workers (check/Read.h) saves, measured, not asserted:
// with 1,000 automatic services registered and left stopped (fixtures,
// tests/service, never started), the check and its answer for
// --automatic "" in this process over win32/, as check_brindlepost.exe
// makes them, read one service after another (at most one connection) against the
// default pool. The two run in turn in each round, the first of them
// alternating, so drift in the machine's load falls on both alike. Prints
// each round, then the median and quartiles of each and the ratio of the
// pool's median to the sequential one's (the target under Wine: at most
// 0.5; only a bound where one worker's median timed out), and whether
// every answer was the same but for its time= figure. A check over the
// plugin's default timeout (8 s) would have been a timeout in
// check_brindlepost.exe: it is printed as one, never as a figure, and a
// quantile that falls on one is "timeout" too.
//
//   pool_bench.exe [ROUNDS]    (default 10; needs an administrator)
#include "check/Answer.h"
#include "check/Arguments.h"
#include "check/Check.h"
#include "check/Read.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int ExtraServices = 1000;
// A round past the timeout: above every figure, so it sorts last.
constexpr double TimedOut = 1e300;

std::string ExtraKey(int index)
{
    char key[64];
    (void)std::snprintf(key, sizeof key, "%sPoolBench%04d", FixturePrefix, index);
    return key;
}

struct Timed
{
    double milliseconds = TimedOut; // TimedOut past the default timeout
    int code = PluginUnknown;
    std::string text; // the answer, its time= figure left out
};

// The answer with " | time=0.123s" as " | time=?s": the check's duration is
// the one thing two checks of the same services cannot share.
std::string WithoutTime(const std::string& text)
{
    constexpr char Label[] = " | time=";
    const std::size_t at = text.find(Label);
    if (at == std::string::npos) {
        return text;
    }
    const std::size_t digits = at + sizeof Label - 1;
    const std::size_t end = text.find_first_not_of("0123456789.", digits);
    return text.substr(0, digits) + "?" + (end == std::string::npos ? "" : text.substr(end));
}

// One check of --automatic "" with at most `workers` workers, and its answer,
// timed together, as check_brindlepost.exe makes them (check/Plugin.cpp).
Timed CheckAutomatic(std::size_t workers)
{
    static const char* const Text[] = {"check_brindlepost.exe", "--automatic", "", nullptr};
    static const WCHAR* const Wide[] = {L"check_brindlepost.exe", L"--automatic", L"", nullptr};
    static CheckArguments read;
    static CheckRequest request;
    static CheckContext check;
    read = ReadArguments(3, Text);
    request = CheckRequest{&read, Wide, Text};
    BeginCheck(check, request, workers);
    const double began = MillisecondsNow();
    RunCheck(check);
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    const Reply reply = ReplyToCheck(JudgeCheck(check, (MillisecondsNow() - began) / 1000.0), now);
    const double took = MillisecondsNow() - began;
    return Timed{took > DefaultTimeoutSeconds * 1000.0 ? TimedOut : took, reply.code,
                 WithoutTime(reply.text)};
}

// The q quantile, by linear interpolation between the nearest ranks; a
// timed-out round sorts last, and a quantile that touches one is one.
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

} // namespace

int main(int argc, char* argv[])
{
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    if (CheckServiceRights() != ERROR_SUCCESS || rounds < 1) {
        (void)std::fprintf(stderr, "usage: pool_bench [ROUNDS], as an administrator\n");
        return 2;
    }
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
    std::printf("pool_bench: --automatic \"\" with %d more automatic services, stopped; %ld "
                "interleaved rounds%s\n",
                registered, rounds, UnderWine() ? ", under Wine" : "");
    std::printf("  %5s %14s %14s\n", "round", "1 worker ms", "pool ms");
    std::vector<double> alone;
    std::vector<double> pooled;
    const Timed first = CheckAutomatic(1);
    bool same = true;
    int differing = 0;
    for (long round = 0; round < rounds; ++round) {
        // The first of the two alternates, so neither always follows the other.
        Timed one;
        Timed many;
        if (round % 2 == 0) {
            one = CheckAutomatic(1);
            many = CheckAutomatic(MostConnections);
        } else {
            many = CheckAutomatic(MostConnections);
            one = CheckAutomatic(1);
        }
        alone.push_back(one.milliseconds);
        pooled.push_back(many.milliseconds);
        for (const Timed* timed : {&one, &many}) {
            if (timed->code != first.code || timed->text != first.text) {
                same = false;
                ++differing;
            }
        }
        std::printf("  %5ld %14s %14s\n", round + 1, Figure(one.milliseconds).c_str(),
                    Figure(many.milliseconds).c_str());
    }
    std::printf("  %-10s %10s %10s %10s\n", "ms", "median", "q1", "q3");
    std::printf("  %-10s %10s %10s %10s\n", "1 worker", Figure(Quantile(alone, 0.5)).c_str(),
                Figure(Quantile(alone, 0.25)).c_str(), Figure(Quantile(alone, 0.75)).c_str());
    std::printf("  %-10s %10s %10s %10s\n", "pool (16)", Figure(Quantile(pooled, 0.5)).c_str(),
                Figure(Quantile(pooled, 0.25)).c_str(), Figure(Quantile(pooled, 0.75)).c_str());
    const double aloneMedian = Quantile(alone, 0.5);
    const double pooledMedian = Quantile(pooled, 0.5);
    if (pooledMedian == TimedOut) {
        std::printf("  pool / 1 worker, medians: none (the pool's median timed out)\n");
    } else if (aloneMedian == TimedOut) {
        // One worker's median is past the timeout, so the ratio is below
        // the pool's median over the timeout; no figure of its own.
        std::printf("  pool / 1 worker, medians: below %.3f (1 worker's median timed out; "
                    "target: at most 0.5)\n",
                    pooledMedian / (DefaultTimeoutSeconds * 1000.0));
    } else {
        std::printf("  pool / 1 worker, medians: %.3f (target: at most 0.5)\n",
                    pooledMedian / aloneMedian);
    }
    std::printf("  every answer the same but for time=: %s", same ? "yes" : "no, ");
    if (!same) {
        std::printf("%d of %ld differ from the first", differing, rounds * 2);
    }
    std::printf("\n  exit %d: %s\n", first.code, first.text.substr(0, first.text.find('\n')).c_str());
    (void)std::fflush(stdout);
    // This process still holds the handles its checks opened (RunCheck
    // closes none), so the services are deleted without waiting for them
    // to go; and their keys with them, which Wine's manager left in the
    // registry, for the prefix's next start to start all 1,000.
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
    for (int i = 0; i < ExtraServices && manager != nullptr; ++i) {
        SC_HANDLE service = OpenServiceA(manager, ExtraKey(i).c_str(), DELETE);
        if (service != nullptr) {
            (void)DeleteService(service);
            (void)CloseServiceHandle(service);
        }
        (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                             (R"(SYSTEM\CurrentControlSet\Services\)" + ExtraKey(i)).c_str());
    }
    return 0;
}
