// brindlepost.exe end to end, as a Windows program: the built command run as
// a child process against this machine's own service manager, seen as a
// Windows caller sees it: the exact bytes on standard output (CR LF line
// ends), nothing on standard error, and the exit code (GetExitCodeProcess:
// 1, 0, and 0xFFFFFFFF for -1). This file: the command line, and every state
// of the verdict table as a real service reports it.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------
// The command line.

struct UsageCase
{
    const char* name;
    friend void PrintTo(const UsageCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
};

class Usage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(Usage, PrintsTheSevenUsageLinesAndExitsMinusOne)
{
    const ProgramRun run = Check(GetParam().arguments);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, ExitFailed);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out.compare(0, sizeof UsageHead - 1, UsageHead), 0) << run.out;
    // Seven lines, each ended by CR LF; the three credit lines start with
    // spaces and hold no bare line end.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = run.out.find("\r\n"); end != std::string::npos;
         start = end + 2, end = run.out.find("\r\n", start)) {
        lines.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(start, run.out.size()) << "text after the last line end";
    ASSERT_EQ(lines.size(), 7U) << run.out;
    for (std::size_t credit = 4; credit < lines.size(); ++credit) {
        EXPECT_EQ(lines[credit].compare(0, 2, "  "), 0) << lines[credit];
        EXPECT_EQ(lines[credit].find_first_of("\r\n"), std::string::npos) << lines[credit];
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Usage,
                         testing::Values(UsageCase{"NoArguments", {}},
                                         UsageCase{"ComputerNameOnly", {""}}),
                         RowName<UsageCase>);

// ---------------------------------------------------------------------------
// Every state of the verdict table, reported by a real service.

struct StateCase
{
    const char* name;
    friend void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }
    DWORD state;
    DWORD exitCode;
    const char* word; // the state as the plugin's line says it, "" for running
};

class ServiceState : public testing::TestWithParam<StateCase>
{
protected:
    static void SetUpTestSuite()
    {
        Register(StateKey, StateName);
        Start(StateKey, "2");
    }
    static void TearDownTestSuite() { Remove(StateKey); }
};

TEST_P(ServiceState, GivesTheVerdictOfTheState)
{
    const DWORD applied = Apply(StateKey, std::to_string(GetParam().state));
    if (applied != NoError && GetParam().state > SERVICE_PAUSED && !UnderWine()) {
        GTEST_SKIP() << "this service manager refuses state " << GetParam().state << " (error "
                     << applied << "); the unit tests show the verdict through the fake";
    }
    ASSERT_EQ(applied, NoError);
    AwaitState(StateKey, {GetParam().state});
    const ProgramRun command = Check({"", StateName});
    EXPECT_TRUE(
        IsLine(command, GetParam().exitCode, ResultText("", StateName, GetParam().exitCode)));
    // The plugin makes the same check in its own process: its text is the
    // command's line, timestamps aside, at the state's level (a paused or
    // pending service is WARNING), then what its line of long output says:
    // the key name the display name found, and the state where it is not
    // plainly running.
    const bool active = GetParam().exitCode == ExitActive;
    const bool stopped = GetParam().state == SERVICE_STOPPED;
    const std::string word = GetParam().word;
    EXPECT_TRUE(IsAnswer(RunProgram(PluginBeside(Exe()), {"", StateName}),
                         active ? PluginOk : stopped ? PluginCritical : PluginWarning,
                         active ? "OK" : stopped ? "CRITICAL" : "WARNING", true,
                         ResultText("", StateName, GetParam().exitCode) +
                             (word.empty() ? RunningDetail(StateKey)
                                           : " (" + StateKey + ": " + word + ")")));
}

INSTANTIATE_TEST_SUITE_P(
    States, ServiceState,
    testing::Values(
        StateCase{"StartPending", SERVICE_START_PENDING, ExitNotActive, "start pending"},
        StateCase{"Running", SERVICE_RUNNING, ExitActive, ""},
        StateCase{"PausePending", SERVICE_PAUSE_PENDING, ExitNotActive, "pause pending"},
        StateCase{"Paused", SERVICE_PAUSED, ExitNotActive, "paused"},
        StateCase{"ContinuePending", SERVICE_CONTINUE_PENDING, ExitNotActive, "continue pending"},
        StateCase{"StopPending", SERVICE_STOP_PENDING, ExitNotActive, "stop pending"},
        StateCase{"ZeroIsOutOfRange", 0, ExitActive, ""},
        StateCase{"EightIsOutOfRange", 8, ExitActive, ""},
        StateCase{"LargestIsOutOfRange", 0xFFFFFFFF, ExitActive, ""}),
    RowName<StateCase>);

class ServiceLifecycle : public testing::Test
{
protected:
    void SetUp() override { Register(StateKey, StateName); }
    void TearDown() override { Remove(StateKey); }
};

TEST_F(ServiceLifecycle, AServiceThatStoppedByItselfIsNotActive)
{
    Start(StateKey, "4");
    AwaitState(StateKey, {SERVICE_RUNNING});
    ASSERT_TRUE(IsLine(Check({"", StateName}), ExitActive, ResultText("", StateName, ExitActive)));
    (void)Command(StateKey, "stop");
    AwaitState(StateKey, {SERVICE_STOPPED});
    EXPECT_TRUE(IsLine(Check({"", StateName}), ExitNotActive,
                       ResultText("", StateName, ExitNotActive)));
}

TEST_F(ServiceLifecycle, DisplayNameCaseDoesNotMatterButTheLineKeepsIt)
{
    Start(StateKey, "4");
    AwaitState(StateKey, {SERVICE_RUNNING});
    EXPECT_TRUE(IsLine(Check({"", "BRINDLEPOST e2e state"}), ExitActive,
                       "\".BRINDLEPOST e2e state\" is active."));
}

} // namespace
