// Checks at once against a service that never holds still, as monitoring
// agents make them: every answer agrees with its own exit status.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Wine's loader loses about one start in several thousand under this load
// (see RunProgram); more than two in one test is a fault of its own.
void ExpectRareRestarts(int restarts)
{
    if (restarts > 0) {
        std::printf("Wine's loader lost %d of the starts; they were made again\n", restarts);
    }
    EXPECT_LE(restarts, 2);
}

class Load : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Register(FlipKey, FlipName);
        Start(FlipKey, "flip");
        AwaitState(FlipKey, {SERVICE_RUNNING, SERVICE_PAUSED});
    }
    static void TearDownTestSuite() { Remove(FlipKey); }
};

// 8 workers, each running the program 25 times in a row against the
// flipping service, all at once; every run, in no particular order.
//
// The load stays below what Wine's services.exe (not Windows' manager)
// takes: clients that end in the middle of a call can leave it refusing
// every later connection with 1723 (RPC server too busy) until its
// wineserver restarts. 200 checks at once with -t 1 do it every time (most
// of them time out inside OpenSCManager), 100 at once with -t 1 did with 23
// timed out, and rounds of 8 clients killed at random moments did within 7
// rounds in one trial of three. So the runs here are 8 at once, the
// command's without a timeout and the plugin's with its default of 8 s,
// which none of them comes near; none is cut off, and a plugin run that
// timed out would be UNKNOWN and fail this test itself.
std::vector<ProgramRun> RunAtOnce(const std::string& program)
{
    constexpr int Workers = 8;
    constexpr int RunsEach = 25;
    std::vector<std::vector<ProgramRun>> batches(Workers);
    std::vector<std::thread> threads;
    threads.reserve(batches.size());
    for (std::vector<ProgramRun>& batch : batches) {
        threads.emplace_back([&batch, &program] {
            for (int i = 0; i < RunsEach; ++i) {
                batch.push_back(RunProgram(program, {"", FlipName}));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<ProgramRun> runs;
    int restarts = 0;
    for (std::vector<ProgramRun>& batch : batches) {
        for (ProgramRun& run : batch) {
            restarts += run.restarts;
            runs.push_back(std::move(run));
        }
    }
    ExpectRareRestarts(restarts);
    return runs;
}

TEST_F(Load, ParallelChecksAllAnswerAndAgreeWithTheirStatus)
{
    std::set<DWORD> seen;
    for (const ProgramRun& run : RunAtOnce(Exe())) {
        const DWORD exitCode = run.exitCode == ExitActive ? ExitActive : ExitNotActive;
        EXPECT_TRUE(IsLine(run, exitCode, ResultText("", FlipName, exitCode)));
        seen.insert(run.exitCode);
    }
    // Both answers turn up, or the fixture was not flipping at all.
    EXPECT_EQ(seen, (std::set<DWORD>{ExitNotActive, ExitActive}));
}

// Agents run many checks at once: each answer agrees with its own exit
// status, whatever ran beside it.
TEST_F(Load, ParallelPluginRunsEachAnswerForThemselves)
{
    // The fixture flips between running (OK) and paused (WARNING).
    std::set<DWORD> seen;
    for (const ProgramRun& run : RunAtOnce(PluginBeside(Exe()))) {
        const bool ok = run.exitCode == PluginOk;
        EXPECT_TRUE(IsAnswer(run, ok ? PluginOk : PluginWarning, ok ? "OK" : "WARNING", true,
                             ResultText("", FlipName, ok ? ExitActive : ExitNotActive) +
                                 (ok ? RunningDetail(FlipKey) : " (" + FlipKey + ": paused)")));
        seen.insert(run.exitCode);
    }
    EXPECT_EQ(seen, (std::set<DWORD>{PluginOk, PluginWarning}));
}

} // namespace
