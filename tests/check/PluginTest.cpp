// check_brindlepost.exe's portable half: reading its arguments, and its
// answers to the probe (linked with the report's kept output and the fake
// platform, as the exe links them with its own adapters), to a timeout and
// to a misuse.
#include "check/Answer.h"
#include "check/KeptOutput.h"
#include "common/Types.h"
#include "probe/Probe.h"
#include "tests/RowName.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr char Stamp[] = "2000/05/04 09:03:07:";
constexpr char UsageTail[] =
    "; usage: check_brindlepost.exe [-t SECONDS] COMPUTER \"SERVICE DISPLAY NAME\"\n";

CheckArguments Read(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "check_brindlepost.exe");
    // The strings live as long as the test's table; ReadArguments keeps
    // pointers into them.
    static std::vector<std::string> kept;
    kept = std::move(arguments);
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& argument : kept) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return ReadArguments(static_cast<int>(kept.size()), argv.data());
}

// ---------------------------------------------------------------------------
// Options first, then exactly two names.

struct CheckCase
{
    const char* name;
    friend void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    unsigned timeoutSeconds;
    std::string computer;
    std::string service;
};

class ChecksWith : public testing::TestWithParam<CheckCase>
{
};

TEST_P(ChecksWith, TheTimeoutAndTheTwoNames)
{
    const CheckArguments read = Read(GetParam().arguments);
    ASSERT_EQ(read.request, Request::Check) << (read.problem != nullptr ? read.problem : "");
    EXPECT_EQ(read.timeoutSeconds, GetParam().timeoutSeconds);
    EXPECT_EQ(read.computerName, GetParam().computer);
    EXPECT_EQ(read.serviceName, GetParam().service);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ChecksWith,
    testing::Values(
        CheckCase{"NoOptionsTakesTheDefault", {"SRV01", "Print Spooler"}, 8, "SRV01",
                  "Print Spooler"},
        CheckCase{"EmptyComputerIsAName", {"", "Print Spooler"}, 8, "", "Print Spooler"},
        CheckCase{"ShortTimeout", {"-t", "2", "SRV01", "Spooler"}, 2, "SRV01", "Spooler"},
        CheckCase{"LongTimeout", {"--timeout", "30", "SRV01", "Spooler"}, 30, "SRV01", "Spooler"},
        CheckCase{"TimeoutWithEquals", {"--timeout=5", "", "Spooler"}, 5, "", "Spooler"},
        CheckCase{"LongestTimeout", {"-t", "3600", "", "Spooler"}, 3600, "", "Spooler"},
        CheckCase{"LeadingZeros", {"-t", "007", "", "Spooler"}, 7, "", "Spooler"},
        CheckCase{"LastTimeoutCounts", {"-t", "2", "-t", "3", "", "Spooler"}, 3, "", "Spooler"},
        CheckCase{"DoubleDashEndsTheOptions", {"-t", "4", "--", "", "-t"}, 4, "", "-t"},
        CheckCase{"NameThatLooksLikeAnOptionAfterDoubleDash", {"--", "-h", "-V"}, 8, "-h", "-V"},
        CheckCase{"ServiceNameMayBeginWithADash", {"SRV01", "-x Service"}, 8, "SRV01",
                  "-x Service"}),
    RowName<CheckCase>);

// Each misuse is UNKNOWN, says what was wrong, and gives the usage.
struct MisuseCase
{
    const char* name;
    friend void PrintTo(const MisuseCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    std::string problem;
};

class Misused : public testing::TestWithParam<MisuseCase>
{
};

TEST_P(Misused, IsUnknownWithTheProblemAndTheUsage)
{
    const CheckArguments read = Read(GetParam().arguments);
    EXPECT_EQ(read.request, Request::Misuse);
    const Reply reply = ReplyToRequest(read);
    EXPECT_EQ(reply.code, PluginUnknown);
    EXPECT_EQ(reply.text, "UNKNOWN - " + GetParam().problem + UsageTail);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Misused,
    testing::Values(
        MisuseCase{"NoArguments", {}, "too few arguments"},
        MisuseCase{"ComputerOnly", {"SRV01"}, "too few arguments"},
        MisuseCase{"OptionsOnly", {"-t", "5"}, "too few arguments"},
        MisuseCase{"OptionAfterTheNames", {"SRV01", "Spooler", "-t", "5"},
                   "too many arguments (options go before the names)"},
        MisuseCase{"ThirdName", {"SRV01", "Spooler", "extra"},
                   "too many arguments (options go before the names)"},
        MisuseCase{"TimeoutWithoutValue", {"-t"}, "-t needs a number of seconds"},
        MisuseCase{"TimeoutNotANumber", {"-t", "soon", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: soon"},
        MisuseCase{"TimeoutZero", {"-t", "0", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: 0"},
        MisuseCase{"TimeoutNegative", {"-t", "-5", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: -5"},
        MisuseCase{"TimeoutFraction", {"-t", "2.5", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: 2.5"},
        MisuseCase{"TimeoutEmpty", {"--timeout=", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: "},
        MisuseCase{"TimeoutOneTooLong", {"-t", "3601", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: 3601"},
        MisuseCase{"TimeoutThatWouldOverflow", {"-t", "99999999999999999999", "", "Spooler"},
                   "not a timeout in whole seconds from 1 to 3600: 99999999999999999999"},
        MisuseCase{"UnknownOption", {"-x", "", "Spooler"}, "unknown option: -x"},
        // The convention keeps "|" for performance data, whoever wrote it.
        MisuseCase{"PipeInAnOptionIsShownAsSlash", {"--a|b", "", "Spooler"},
                   "unknown option: --a/b"}),
    RowName<MisuseCase>);

TEST(Arguments, HelpNamesTheUsageTheTimeoutAndEveryExitCode)
{
    for (const char* option : {"-h", "--help"}) {
        const Reply reply = ReplyToRequest(Read({"-t", "5", option, "ignored"}));
        EXPECT_EQ(reply.code, PluginUnknown) << option;
        const std::string text = reply.text;
        EXPECT_EQ(text.rfind(std::string("check_brindlepost ") + BRINDLEPOST_VERSION + ": ", 0), 0U)
            << text;
        for (const char* part :
             {"Usage: check_brindlepost.exe [-t SECONDS] COMPUTER \"SERVICE DISPLAY NAME\"\n",
              "-t, --timeout SECONDS", "(1 to 3600, default 8)", "0 OK", "2 CRITICAL",
              "3 UNKNOWN"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(Arguments, VersionIsTheNameAndTheVersionAlone)
{
    for (const char* option : {"-V", "--version"}) {
        const Reply reply = ReplyToRequest(Read({option}));
        EXPECT_EQ(reply.code, PluginUnknown);
        EXPECT_EQ(reply.text, std::string("check_brindlepost ") + BRINDLEPOST_VERSION + "\n");
    }
}

// ---------------------------------------------------------------------------
// The answer to a probe, made through the same probe and report as the
// command's, with the report's text kept instead of printed.

struct ProbeCase
{
    const char* name;
    friend void PrintTo(const ProbeCase& row, std::ostream* out) { *out << row.name; }
    void (*script)(FakeScript&);
    std::string service;
    int code;
    std::string answer;
};

class AnswersTheProbe : public testing::TestWithParam<ProbeCase>
{
protected:
    void SetUp() override
    {
        ResetFake();
        KeptOutput::Clear();
    }
};

TEST_P(AnswersTheProbe, WithTheReportsOwnLine)
{
    GetParam().script(Script());
    const int status = RunProbe("SRV01", GetParam().service.c_str());
    const Reply reply = ReplyToProbe(status, KeptOutput::Text(), KeptOutput::Length());
    EXPECT_EQ(reply.code, GetParam().code);
    EXPECT_EQ(reply.text, GetParam().answer);
}

FakeOutcome FailsWith(DWORD error)
{
    return FakeOutcome{true, error};
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, AnswersTheProbe,
    testing::Values(
        ProbeCase{"RunningIsOk", [](FakeScript&) {}, "Print Spooler", PluginOk,
                  std::string("OK - ") + Stamp + "\"SRV01.Print Spooler\" is active.\n"},
        ProbeCase{"StoppedIsCritical", [](FakeScript& s) { s.currentState = SERVICE_STOPPED; },
                  "Print Spooler", PluginCritical,
                  std::string("CRITICAL - ") + Stamp + "\"SRV01.Print Spooler\" is not active.\n"},
        ProbeCase{"PausedIsCritical", [](FakeScript& s) { s.currentState = SERVICE_PAUSED; },
                  "Print Spooler", PluginCritical,
                  std::string("CRITICAL - ") + Stamp + "\"SRV01.Print Spooler\" is not active.\n"},
        ProbeCase{"OutOfRangeStateIsOk", [](FakeScript& s) { s.currentState = 8; }, "Print Spooler",
                  PluginOk, std::string("OK - ") + Stamp + "\"SRV01.Print Spooler\" is active.\n"},
        ProbeCase{"ManagerRefusedIsUnknownWithTheDetail",
                  [](FakeScript& s) { s.openManager = FailsWith(ERROR_ACCESS_DENIED); },
                  "Print Spooler", PluginUnknown,
                  std::string("UNKNOWN - ") + Stamp +
                      "OpenSCManager Error(The requested access was denied(5))\n"},
        ProbeCase{"UnknownNameIsUnknownWithTheDetail",
                  [](FakeScript& s) { s.resolveKeyName = FailsWith(ERROR_SERVICE_DOES_NOT_EXIST); },
                  "Print Spooler", PluginUnknown,
                  std::string("UNKNOWN - ") + Stamp +
                      "GetServiceKeyName(The specified service does not exist(1060))\n"},
        ProbeCase{"OpenFailedIsUnknownWithTheDetail",
                  [](FakeScript& s) { s.openService = FailsWith(ERROR_INVALID_NAME); },
                  "Print Spooler", PluginUnknown,
                  std::string("UNKNOWN - ") + Stamp +
                      "OpenService Error(The specified service name is invalid(123))\n"},
        ProbeCase{"QueryFailedIsUnknownWithTheDetail",
                  [](FakeScript& s) { s.queryStatus = FailsWith(0x80000005); }, "Print Spooler",
                  PluginUnknown,
                  std::string("UNKNOWN - ") + Stamp +
                      "OpenService Error(Unknown Error(-2147483643))\n"},
        ProbeCase{"PipeBecomesSlashAndNothingElseChanges",
                  [](FakeScript& s) { s.currentState = SERVICE_STOPPED; },
                  "Bars | Pipe=1;2;3 %s \\\"", PluginCritical,
                  std::string("CRITICAL - ") + Stamp +
                      "\"SRV01.Bars / Pipe=1;2;3 %s \\\"\" is not active.\n"},
        ProbeCase{"Utf8NameStaysWhole", [](FakeScript&) {}, "Brindle \xCE\xA9\xE2\x80\x99",
                  PluginOk,
                  std::string("OK - ") + Stamp +
                      "\"SRV01.Brindle \xCE\xA9\xE2\x80\x99\" is active.\n"},
        // A line end in a name would start a second line, which agents read
        // as long output: the answer stops at it.
        ProbeCase{"LineEndInANameEndsTheAnswer", [](FakeScript&) {}, "Two\nLines", PluginOk,
                  std::string("OK - ") + Stamp + "\"SRV01.Two\n"}),
    RowName<ProbeCase>);

// Both names of the longest command line fit whole, as kept and as
// answered, also where each character takes three bytes in UTF-8.
struct LongNameCase
{
    const char* name;
    friend void PrintTo(const LongNameCase& row, std::ostream* out) { *out << row.name; }
    std::string character;
};

class LongNames : public testing::TestWithParam<LongNameCase>
{
};

TEST_P(LongNames, AsLongAsACommandLineAllowsStayWhole)
{
    ResetFake();
    KeptOutput::Clear();
    std::string service;
    for (int i = 0; i < 32000; ++i) {
        service += GetParam().character;
    }
    Script().currentState = SERVICE_STOPPED;
    const int status = RunProbe("SRV01", service.c_str());
    ASSERT_EQ(KeptOutput::Length(), std::strlen(KeptOutput::Text()));
    const Reply reply = ReplyToProbe(status, KeptOutput::Text(), KeptOutput::Length());
    EXPECT_EQ(reply.text, std::string("CRITICAL - ") + Stamp + "\"SRV01." + service +
                              "\" is not active.\n");
}

INSTANTIATE_TEST_SUITE_P(Plugin, LongNames,
                         testing::Values(LongNameCase{"OneByteEach", "s"},
                                         LongNameCase{"ThreeBytesEach", "\xE2\x80\x99"}),
                         RowName<LongNameCase>);

// More than any command line can hold is cut short, never past the
// buffer, and the answer is still one line.
TEST(Plugin, TextBeyondWhatACommandLineHoldsIsCutShort)
{
    ResetFake();
    KeptOutput::Clear();
    const std::string service(150000, 'x');
    const int status = RunProbe("SRV01", service.c_str());
    const std::size_t kept = KeptOutput::Length();
    EXPECT_EQ(kept, std::strlen(KeptOutput::Text()));
    EXPECT_GT(kept, 3U * 32768U);
    EXPECT_LT(kept, service.size());
    const std::string text = ReplyToProbe(status, KeptOutput::Text(), kept).text;
    EXPECT_EQ(text.rfind(std::string("OK - ") + Stamp + "\"SRV01.xxx", 0), 0U);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// ---------------------------------------------------------------------------
// A service manager that never answers: UNKNOWN, naming the call that gave
// no answer, the computer and the time.

struct TimeoutCase
{
    const char* name;
    friend void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }
    PendingCall pending;
    std::string computer;
    std::string answer;
};

class TimesOut : public testing::TestWithParam<TimeoutCase>
{
};

TEST_P(TimesOut, NamingTheCallThatGaveNoAnswer)
{
    const Reply reply =
        ReplyToTimeout(GetParam().pending, GetParam().computer.c_str(), "Print | Spooler", 8);
    EXPECT_EQ(reply.code, PluginUnknown);
    EXPECT_EQ(reply.text, "UNKNOWN - timed out after 8 s " + GetParam().answer + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Timeout, TimesOut,
    testing::Values(
        TimeoutCase{"Connecting", PendingCall::Connecting, "SRV01",
                    "connecting to the service manager of SRV01"},
        TimeoutCase{"ConnectingToThisComputer", PendingCall::Connecting, "",
                    "connecting to the service manager of this computer"},
        TimeoutCase{"FindingTheName", PendingCall::FindingName, "SRV01",
                    "finding the service \"Print / Spooler\" on SRV01"},
        TimeoutCase{"OpeningTheService", PendingCall::OpeningService, "SRV01",
                    "opening the service \"Print / Spooler\" on SRV01"},
        TimeoutCase{"ReadingTheState", PendingCall::ReadingState, "",
                    "reading the state of \"Print / Spooler\" on this computer"},
        TimeoutCase{"Closing", PendingCall::Closing, "SRV01",
                    "closing the handles to the service manager of SRV01"}),
    RowName<TimeoutCase>);

TEST(Plugin, AFailureToMakeTheCheckGivesTheCode)
{
    const Reply reply = ReplyToFailure("cannot start the check", 8);
    EXPECT_EQ(reply.code, PluginUnknown);
    EXPECT_STREQ(reply.text, "UNKNOWN - cannot start the check (error 8)\n");
}

} // namespace
