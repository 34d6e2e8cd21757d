// --min-uptime against the real service manager: a fixture service
// restarted during the case is WARNING, its line naming the new process and
// giving that process's age as the process itself has it, whether the
// service is named (its id from QueryServiceStatusEx), included or taken by
// --automatic (the listing's id); a stopped one answers as it does without
// the option. Under Wine, whose manager answers for this machine whatever
// computer is named, another computer's name is UNKNOWN: its processes are
// not this computer's to open.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace
{

const std::string UptimeKey = Key("Uptime");
constexpr char UptimeName[] = "Brindlepost E2E Uptime";
const std::string StoppedKey = Key("UptimeStopped");
constexpr char StoppedName[] = "Brindlepost E2E Uptime Stopped";

// How long the first process runs before the restart: what the first
// process's age would add to a check that read it instead of the second's.
constexpr DWORD AgedMilliseconds = 2000;
constexpr ULONGLONG UnitsPerMillisecond = 10000;
constexpr ULONGLONG UnitsPerSecond = 1000 * UnitsPerMillisecond;

std::string Plugin()
{
    return PluginBeside(Exe());
}

ULONGLONG Now()
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

const std::regex& YoungProcess()
{
    static const std::regex young(R"(its process ([0-9]+) started ([0-9]+) min ([0-9]+) s ago)");
    return young;
}

// The answer made comparable: "@STAMP@" for the timestamp, "time=@TIME@"
// for the duration, "its process @PROCESS@" for the process and its age.
std::string Settled(const std::string& text)
{
    static const std::regex Stamp(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:)");
    static const std::regex Time(R"(time=[0-9]+\.[0-9]{3}s)");
    return std::regex_replace(
        std::regex_replace(std::regex_replace(text, Stamp, "@STAMP@"), Time, "time=@TIME@"),
        YoungProcess(), "its process @PROCESS@");
}

struct Process
{
    DWORD id = 0;
    ULONGLONG created = 0;
};

class Uptime : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Register(UptimeKey, UptimeName);
        ASSERT_EQ(SetStartType(UptimeKey, SERVICE_AUTO_START), NoError);
        Register(StoppedKey, StoppedName);
    }
    static void TearDownTestSuite()
    {
        Remove(UptimeKey);
        Remove(StoppedKey);
    }
    // Started, left to run, then restarted: the process a check must read
    // is the second.
    void SetUp() override
    {
        Start(UptimeKey, "4");
        AwaitState(UptimeKey, {SERVICE_RUNNING});
        ASSERT_TRUE(QueryProcess(UptimeKey, first_.id, first_.created));
        Sleep(AgedMilliseconds);
        ASSERT_EQ(RestartFixture(UptimeKey, "4"), NoError);
        AwaitState(UptimeKey, {SERVICE_RUNNING});
        ASSERT_TRUE(QueryProcess(UptimeKey, second_.id, second_.created));
        ASSERT_GE(second_.created, first_.created + AgedMilliseconds * UnitsPerMillisecond)
            << "the restart made no new process";
    }
    void TearDown() override { EXPECT_EQ(StopFixture(UptimeKey), NoError); }

    // The plugin's run, and the check that the process it found young for
    // ours is the second, at the age it had while the plugin ran.
    [[nodiscard]] ProgramRun RunRead(const std::vector<std::string>& arguments) const
    {
        const ULONGLONG before = Now();
        ProgramRun run = RunProgram(Plugin(), arguments);
        const ULONGLONG after = Now();
        EXPECT_TRUE(run.started) << run.startError;
        EXPECT_EQ(run.err, "");
        // Ours: under --automatic this computer's own services may be
        // young too.
        static const std::regex Ours("\\(" + UptimeKey + ": running, its process ([0-9]+) "
                                     "started ([0-9]+) min ([0-9]+) s ago");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(run.out, found, Ours)) << run.out;
        if (found.empty()) {
            return run;
        }
        EXPECT_EQ(std::stoul(found[1].str()), second_.id) << run.out;
        const ULONGLONG age = std::stoull(found[2].str()) * 60 + std::stoull(found[3].str());
        EXPECT_GE(age, (before - second_.created) / UnitsPerSecond) << run.out;
        EXPECT_LE(age, (after - second_.created) / UnitsPerSecond) << run.out;
        return run;
    }

private:
    Process first_;
    Process second_;
};

struct RestartCase
{
    const char* name;
    friend void PrintTo(const RestartCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    std::vector<DWORD> exitCodes; // any of these
    std::string answer; // Settled: the whole answer, or a line of it when `whole` is false
    bool whole;
};

class Restarted : public Uptime, public testing::WithParamInterface<RestartCase>
{
};

TEST_P(Restarted, IsWarningWithTheNewProcessAndItsAge)
{
    const RestartCase& row = GetParam();
    const ProgramRun run = RunRead(row.arguments);
    EXPECT_NE(std::find(row.exitCodes.begin(), row.exitCodes.end(), run.exitCode),
              row.exitCodes.end())
        << run.exitCode << ": " << run.out;
    const std::string settled = Settled(run.out);
    if (row.whole) {
        EXPECT_EQ(settled, row.answer);
    } else {
        EXPECT_NE(settled.find("\n" + row.answer + "\n"), std::string::npos) << settled;
        EXPECT_EQ(settled.find(StoppedName), std::string::npos) << settled;
    }
}

const std::string YoungDetail = std::string("(") + UptimeKey +
                                ": running, its process @PROCESS@, under --min-uptime 1)";

INSTANTIATE_TEST_SUITE_P(
    Uptime, Restarted,
    testing::Values(
        RestartCase{"Named",
                    {"--min-uptime", "1", "", UptimeName},
                    {PluginWarning},
                    std::string("WARNING - @STAMP@\".") + UptimeName + "\" is active. " +
                        YoungDetail + " | time=@TIME@\n",
                    true},
        // The listing's process id; the stopped one at its state's level.
        RestartCase{"Included",
                    {"--min-uptime", "1", "-i", "brindlepost e2e uptime*", ""},
                    {PluginCritical},
                    std::string("CRITICAL - 1 of 2 services critical: \"") + StoppedName +
                        "\". 1 warning: \"" + UptimeName +
                        "\" | time=@TIME@ running=1 not_running=1 ignored=0 excluded=0 "
                        "unknown=0 missing=0\n"
                        "CRITICAL: \"." + StoppedName + "\" is not active. (" + StoppedKey +
                        ": stopped, exit code 1077)\n"
                        "WARNING: \"." + UptimeName + "\" is active. " + YoungDetail + "\n",
                    true},
        // Every automatic service of the machine: what else runs there is
        // its own, but ours is WARNING at least, and the manual one is none.
        RestartCase{"Automatic",
                    {"--automatic", "--min-uptime", "1", ""},
                    {PluginWarning, PluginCritical},
                    std::string("WARNING: \".") + UptimeName + "\" is active. " + YoungDetail,
                    false}),
    RowName<RestartCase>);

// What does not run has no process to read: the same answer as without.
TEST_F(Uptime, AStoppedServiceAnswersAsWithout)
{
    const ProgramRun with = RunProgram(Plugin(), {"--min-uptime", "1", "", StoppedName});
    const ProgramRun without = RunProgram(Plugin(), {"", StoppedName});
    EXPECT_EQ(with.exitCode, PluginCritical) << with.out;
    EXPECT_EQ(Settled(with.out), Settled(without.out));
    EXPECT_EQ(with.err, "");
}

// Wine's manager answers for this machine whatever computer is named; the
// plugin, told it is another, opens none of its processes.
TEST_F(Uptime, AnotherComputersProcessesAreUnknown)
{
    if (!UnderWine()) {
        GTEST_SKIP() << "on Windows another computer's name reaches another computer";
    }
    const std::string other = "brindlepost-e2e-other";
    const ProgramRun run = RunProgram(Plugin(), {"--min-uptime", "1", other, UptimeName});
    EXPECT_EQ(run.exitCode, PluginUnknown) << run.out;
    EXPECT_EQ(Settled(run.out), "UNKNOWN - @STAMP@\"" + other + "." + UptimeName +
                                    "\" is active. (" + UptimeKey +
                                    ": running, when its process started cannot be read on "
                                    "another computer (--min-uptime)) | time=@TIME@\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
