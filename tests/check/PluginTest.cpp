// check_brindlepost.exe from its arguments to the end of its process
// (RunPlugin), through the fake: the check on its own thread, the answer
// when it settles or when the time is up, and how the process ends. A
// frozen manager is a call the fake holds until the test lets it go; the
// fake's waits time out only once a thread is inside it.
#include "check/Answer.h"
#include "check/Plugin.h"
#include "check/Read.h"
#include "check/Text.h"
#include "tests/RowName.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Longer than any timeout: a frozen call moves the clock on by this.
constexpr ULONGLONG Hour = 3600ULL * 1000;

struct Ended
{
    int code;
    std::string out;                // all of it, what a frozen write wrote after the end too
    std::vector<std::string> calls; // until the end, as the fake logs them, with the output count
    long long exitCode;             // TerminateProcess's, or -1
    bool frozen;                    // a thread was still inside the frozen call at the end
};

// The calls of one kind, each with how many bytes of output came before it.
std::vector<std::string> CallsTo(const Ended& ended, const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& call : ended.calls) {
        if (call.rfind(name, 0) == 0) {
            found.push_back(call);
        }
    }
    return found;
}

// One worker, so that a frozen call finds the others' reads where the
// test says: how the process ends is the point here, not the pool.
class PluginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetFake();
        Script().services = {Service("Spooler", "Print Spooler"),
                             Service("LanmanServer", "Server"),
                             Service("Idle", "Stopped And Manual", SERVICE_STOPPED,
                                     SERVICE_DEMAND_START)};
    }
    // A frozen call never returns by itself: the test lets it go, and the
    // plugin's threads end before the next test.
    void TearDown() override
    {
        ThawFake();
        JoinFakeThreads();
    }

    // RunPlugin as wmain calls it, with the arguments in UTF-16.
    Ended Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "check_brindlepost.exe");
        wide.clear();
        for (const std::string& argument : arguments) {
            std::vector<WCHAR> units(argument.size() + 1);
            EXPECT_TRUE(ToUtf16(argument.c_str(), units.data(), units.size())) << argument;
            wide.emplace_back(units.data());
        }
        argv.clear();
        for (FakeText& argument : wide) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        BeginCapture();
        const int code = RunPlugin(static_cast<int>(wide.size()), argv.data());
        Ended ended{code, "", Calls(), FakeExitCode(), FakeFrozen()};
        ThawFake();
        JoinFakeThreads();
        ended.out = EndCapture();
        return ended;
    }

private:
    // The arguments live as long as the check's thread may read them.
    std::vector<FakeText> wide;
    std::vector<WCHAR*> argv;
};

// What the agent reads, and how the process ends: at once, with the
// answer's code, once the answer is written or the time for it is up, and
// closing nothing. The check's thread may still be inside a call then.
struct EndCase
{
    const char* name;
    friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    std::string frozen; // the call that never returns until the test ends, or ""
    int code;
    std::string answer;
    bool writtenFirst; // the whole answer was written before the end
    std::string wait;  // the plugin's wait for the write
};

class Ends : public PluginTest, public testing::WithParamInterface<EndCase>
{
};

TEST_P(Ends, AtOnceWithTheAnswersCode)
{
    if (!GetParam().frozen.empty()) {
        FreezeInside(GetParam().frozen, Hour);
    }
    const Ended ended = Run(GetParam().arguments);
    EXPECT_EQ(ended.code, GetParam().code);
    EXPECT_EQ(ended.out, GetParam().answer);
    EXPECT_EQ(ended.frozen, !GetParam().frozen.empty()) << "the frozen call was not in flight";
    const std::string before =
        " @" + std::to_string(GetParam().writtenFirst ? GetParam().answer.size() : 0);
    EXPECT_EQ(CallsTo(ended, "TerminateProcess"),
              std::vector<std::string>{"TerminateProcess(process, " +
                                       std::to_string(GetParam().code) + ")" + before});
    EXPECT_EQ(ended.exitCode, GetParam().code);
    EXPECT_TRUE(CallsTo(ended, "CloseServiceHandle").empty());
    const std::vector<std::string> waits = CallsTo(ended, "WaitForSingleObject");
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back().substr(0, waits.back().rfind(" @")), GetParam().wait);
}

constexpr char SettledAnswer[] =
    "CRITICAL - 2000/05/04 09:03:07:\"SRV01.Stopped And Manual\" is not active. (Idle: stopped, "
    "exit code 0) | time=0.001s\n";

INSTANTIATE_TEST_SUITE_P(
    Plugin, Ends,
    testing::Values(
        EndCase{"Settled",
                {"SRV01", "Print Spooler"},
                "",
                PluginOk,
                "OK - 2000/05/04 09:03:07:\"SRV01.Print Spooler\" is active. (Spooler) | "
                "time=0.001s\n",
                true,
                "WaitForSingleObject(event 1, 8000)"},
        // The write may take until the timeout, counted from the start.
        EndCase{"ReaderThatNeverReads",
                {"-t", "5", "SRV01", "Stopped And Manual"},
                "WriteFile(stdout, " + std::to_string(sizeof SettledAnswer - 1) + ")",
                PluginCritical,
                SettledAnswer,
                false,
                "WaitForSingleObject(event 1, 5000)"},
        // A timeout's answer is written in a grace after the timeout.
        EndCase{"TimedOutInsideTheSecondName",
                {"-t", "3", "SRV01", "Server", "Stopped And Manual"},
                "QueryServiceStatus(service 2)",
                PluginUnknown,
                "UNKNOWN - timed out after 3 s reading the state of \"Stopped And Manual\" on "
                "SRV01, read before it: 1 of 2 services | time=0.001s running=1 not_running=0 "
                "ignored=0 excluded=0 unknown=1 missing=0\n"
                "UNKNOWN: \"SRV01.Stopped And Manual\": not read before the timeout\n"
                "OK: \"SRV01.Server\" is active. (LanmanServer)\n",
                true,
                "WaitForSingleObject(event 2, 500)"},
        EndCase{"TimedOutConnecting",
                {"-a", ""},
                "OpenSCManagerW(\"\", \"ServicesActive\", 5)",
                PluginUnknown,
                "UNKNOWN - timed out after 8 s connecting to the service manager of this "
                "computer | time=0.001s\n",
                true,
                "WaitForSingleObject(event 1, 500)"}),
    RowName<EndCase>);

// One name is read on the check's own thread, over the check's own
// connection: no worker, no event of the pool's, no second connection.
TEST_F(PluginTest, OneNameStartsNoWorker)
{
    const Ended ended = Run({"SRV01", "Print Spooler"});
    EXPECT_EQ(ended.code, PluginOk) << ended.out;
    EXPECT_EQ(CallsTo(ended, "CreateThread").size(), 2U) << "the check's and the writer's";
    EXPECT_EQ(CallsTo(ended, "OpenSCManagerW").size(), 1U);
}

// Connections as the round trip needs: calls as slow as a distant
// computer's add connections while work remains, and never wait on one
// still connecting. The first connection answers both names while the
// second takes far longer than the timeout to connect.
TEST_F(PluginTest, ASlowSecondConnectionIsNeverWaitedOn)
{
    Script().realClock = true;
    Script().callDelayMilliseconds = 40;
    std::atomic<int> connections{0};
    Script().onCall = [&connections](const std::string& call) {
        if (call.rfind("OpenSCManagerW(", 0) == 0 && ++connections == 2) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
    };
    const Ended ended = Run({"-t", "1", "SRV01", "Print Spooler", "Server"});
    EXPECT_EQ(ended.code, PluginOk) << ended.out;
    EXPECT_EQ(ended.out.substr(0, ended.out.find(" | ")), "OK - 2 of 2 services running");
    EXPECT_EQ(connections.load(), 2) << "a second connection was worth it at 40 ms a call";
}

// Calls that take long add connections beyond what a fast manager gains
// from, up to the bound; calls that take no time add none.
TEST_F(PluginTest, SlowCallsAddConnectionsUpToTheBound)
{
    Script().services.clear();
    for (int i = 0; i < 120; ++i) {
        Script().services.push_back(Service("Slow" + std::to_string(i), "Slow " + std::to_string(i),
                                            SERVICE_STOPPED, SERVICE_AUTO_START));
    }
    Script().realClock = true;
    Script().callDelayMilliseconds = 20;
    const Ended slow = Run({"-t", "60", "-a", "SRV01"});
    EXPECT_EQ(slow.code, PluginCritical) << slow.out.substr(0, 200);
    const std::size_t opened = CallsTo(slow, "OpenSCManagerW").size();
    EXPECT_GT(opened, ConnectionsWhenFast);
    EXPECT_LE(opened, MostConnections);
}

// A misuse is answered without a check: no thread but the writer's, and no
// call to the manager.
TEST_F(PluginTest, AMisuseStartsNoCheck)
{
    const Ended ended = Run({"-t", "0", "SRV01", "Server"});
    EXPECT_EQ(ended.code, PluginUnknown);
    EXPECT_EQ(ended.out.rfind("UNKNOWN - ", 0), 0U) << ended.out;
    EXPECT_EQ(CallsTo(ended, "CreateThread").size(), 1U) << "the writer's alone";
    EXPECT_TRUE(CallsTo(ended, "OpenSCManagerW").empty());
    EXPECT_EQ(ended.exitCode, PluginUnknown);
}

// A caller may cut a long command line (Wine's CreateProcessW trims any to
// 32,766 units): the last name may be missing, or cut to another service's.
// One that long is refused; one unit shorter is checked.
struct CommandLineCase
{
    const char* name;
    friend void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }
    std::size_t units;
    int code;
    std::string answer;
};

class CommandLines : public PluginTest, public testing::WithParamInterface<CommandLineCase>
{
};

TEST_P(CommandLines, AtTheLimitAreRefusedAsCut)
{
    FakeText line = Wide("check_brindlepost.exe SRV01 Server ");
    line.resize(GetParam().units, 'x');
    SetFakeCommandLine(line);
    const Ended ended = Run({"SRV01", "Server"});
    EXPECT_EQ(ended.code, GetParam().code);
    EXPECT_EQ(ended.out, GetParam().answer);
    EXPECT_EQ(CallsTo(ended, "OpenSCManagerW").empty(), GetParam().code == PluginUnknown);
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, CommandLines,
    testing::Values(
        CommandLineCase{"OneShortOfTheLimitIsChecked", 32765, PluginOk,
                        "OK - 2000/05/04 09:03:07:\"SRV01.Server\" is active. (LanmanServer) | time=0.001s\n"},
        CommandLineCase{"AtTheLimitMayHaveBeenCut", 32766, PluginUnknown,
                        "UNKNOWN - the command line is 32766 characters long, the most a caller "
                        "can pass: it may have been cut, no service was asked\n"}),
    RowName<CommandLineCase>);

} // namespace
