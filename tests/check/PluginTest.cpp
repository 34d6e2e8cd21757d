// check_brindlepost.exe from its arguments to the end of its process
// (RunPlugin), through the fake: the check on its own thread, the answer
// when it settles or when the time is up, and how the process ends. A
// frozen manager is a call the fake holds until the test lets it go; the
// fake's waits time out only once a thread is inside it.
#include "check/Answer.h"
#include "check/Plugin.h"
#include "check/Text.h"
#include "tests/RowName.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Longer than any timeout: a frozen call moves the clock on by this.
constexpr ULONGLONG Hour = 3600ULL * 1000;

struct Ended
{
    int code;
    std::string out;
    std::vector<std::string> calls; // as the fake logs them, with the output count
    long long exitCode;             // TerminateProcess's, or -1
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
    // check's thread ends before the next test.
    void TearDown() override
    {
        ThawFake();
        JoinFakeThreads();
    }

    static FakeService Service(const std::string& key, const std::string& display,
                               DWORD state = SERVICE_RUNNING, DWORD startType = SERVICE_AUTO_START)
    {
        FakeService service;
        service.key = Wide(key);
        service.display = Wide(display);
        service.state = state;
        service.startType = startType;
        return service;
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
        return Ended{code, EndCapture(), Calls(), FakeExitCode()};
    }

private:
    // The arguments live as long as the check's thread may read them.
    std::vector<FakeText> wide;
    std::vector<WCHAR*> argv;
};

// What the agent reads and the code the process ends with, for a check
// that settles, one that the time runs out on, and a close that hangs.
struct EndCase
{
    const char* name;
    friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    std::string frozen; // the call the manager never returns from, or ""
    int code;
    bool terminated; // ended by TerminateProcess, not by returning to the runtime
    std::string answer;
};

class Ends : public PluginTest, public testing::WithParamInterface<EndCase>
{
};

TEST_P(Ends, WithTheAnswerAndItsCode)
{
    if (!GetParam().frozen.empty()) {
        FreezeInside(GetParam().frozen, Hour);
    }
    const Ended ended = Run(GetParam().arguments);
    EXPECT_EQ(ended.code, GetParam().code);
    EXPECT_EQ(ended.out, GetParam().answer);
    EXPECT_EQ(FakeFrozen(), !GetParam().frozen.empty()) << "the frozen call was never made";
    // The whole answer is out before the end.
    const std::string after = " @" + std::to_string(GetParam().answer.size());
    const std::vector<std::string> ends = CallsTo(ended, "TerminateProcess");
    if (GetParam().terminated) {
        EXPECT_EQ(ended.exitCode, GetParam().code);
        EXPECT_EQ(ends, std::vector<std::string>{"TerminateProcess(process, " +
                                                 std::to_string(GetParam().code) + ")" + after});
    } else {
        EXPECT_TRUE(ends.empty()) << ends.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, Ends,
    testing::Values(
        EndCase{"Settled",
                {"SRV01", "Print Spooler"},
                "",
                PluginOk,
                false,
                "OK - 2000/05/04 09:03:07:\"SRV01.Print Spooler\" is active. | time=0.001s\n"},
        EndCase{"TimedOutInsideTheSecondName",
                {"-t", "3", "SRV01", "Server", "Stopped And Manual"},
                "QueryServiceStatus(service 2)",
                PluginUnknown,
                true,
                "UNKNOWN - timed out after 3 s reading the state of \"Stopped And Manual\" on "
                "SRV01; read before it: 1 of 2 services | time=0.001s running=1 not_running=0 "
                "ignored=0 excluded=0 unknown=0\n"
                "OK: \"SRV01.Server\" is active.\n"},
        EndCase{"TimedOutConnecting",
                {"-a", ""},
                "OpenSCManagerW(\"\", \"ServicesActive\", 5)",
                PluginUnknown,
                true,
                "UNKNOWN - timed out after 8 s connecting to the service manager of this "
                "computer; read before it: 0 running, 0 not running | time=0.001s running=0 "
                "not_running=0 ignored=0 excluded=0 unknown=0\n"},
        EndCase{"SettledAndTheCloseHangs",
                {"SRV01", "Stopped And Manual"},
                "CloseServiceHandle(manager)",
                PluginCritical,
                true,
                "CRITICAL - 2000/05/04 09:03:07:\"SRV01.Stopped And Manual\" is not active. | "
                "time=0.001s\n"}),
    RowName<EndCase>);

// A misuse is answered without a thread, a call to the manager or a wait.
TEST_F(PluginTest, AMisuseStartsNoCheck)
{
    const Ended ended = Run({"-t", "0", "SRV01", "Server"});
    EXPECT_EQ(ended.code, PluginUnknown);
    EXPECT_EQ(ended.out.rfind("UNKNOWN - ", 0), 0U) << ended.out;
    EXPECT_TRUE(CallsTo(ended, "CreateThread").empty());
    EXPECT_TRUE(CallsTo(ended, "OpenSCManagerW").empty());
    EXPECT_TRUE(CallsTo(ended, "WaitForSingleObject").empty());
}

} // namespace
