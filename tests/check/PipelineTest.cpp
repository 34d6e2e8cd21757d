// The faults a check of many services must not make, each a row: a service
// selected once whatever selected it, counted where it belongs, judged
// once, and worded from that; and the pool that reads them, which must give
// the answer one connection gives, adding connections by its rule.
#include "check/Answer.h"
#include "check/Check.h"
#include "check/Read.h"
#include "tests/RowName.h"
#include "tests/check/Asked.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <string>
#include <vector>

namespace
{

std::size_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::size_t count = 0;
    for (const std::string& call : calls) {
        count += call.rfind(prefix, 0) == 0 ? 1U : 0U;
    }
    return count;
}

// A text without a newline comes back whole: find then gives npos, and substr takes that as "to
// the end".
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// A computer with automatic and manual services, running and stopped.
void Computer(FakeScript& script)
{
    // The order of these rows is part of the fixture, since tests reach services by position: 0 is
    // Spooler, 1 W32Time, 2 HbStop, 3 HbPause, 6 Semi. Add new ones at the end. Four are automatic
    // (W32Time, HbStop, HbPause, Semi), and the counts expected under -a follow from that. The
    // last row's display name is the third row's key name, so that asking for "HbStop" has two
    // candidates.
    script.services = {
        Service("Spooler", "Print Spooler", SERVICE_RUNNING, SERVICE_DEMAND_START),
        Service("W32Time", "Windows Time", SERVICE_RUNNING, SERVICE_AUTO_START),
        Service("HbStop", "Heartbeat Stopped", SERVICE_STOPPED, SERVICE_AUTO_START),
        Service("HbPause", "Heartbeat Paused", SERVICE_PAUSED, SERVICE_AUTO_START),
        Service("MassA", "Mass A", SERVICE_STOPPED, SERVICE_DEMAND_START),
        Service("MassB", "Mass B", SERVICE_STOPPED, SERVICE_DEMAND_START),
        Service("Semi", "Semi;Colon", SERVICE_STOPPED, SERVICE_AUTO_START),
        Service("Other", "HbStop", SERVICE_RUNNING, SERVICE_DEMAND_START),
    };
}

// One command line and the answer it must get. The script hook changes the computer that
// Computer() sets up, so a row states just what differs from it.
struct FaultCase
{
    const char* name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name when a test
    // fails, where it would otherwise dump the struct's bytes.
    friend void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }
    // Called after Computer(), so it can index the list that Computer() filled; AsIs leaves that
    // list alone.
    void (*script)(FakeScript&);
    std::vector<std::string> arguments;
    int code;
    std::string first; // the first line, up to and without " | time="
    std::string then;  // a part of the rest of the answer, or ""
};

class Faults : public testing::TestWithParam<FaultCase>
{
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { JoinFakeThreads(); }
};

// Runs one row: script the computer, ask, then compare the exit code, the first line and, where
// the row gives one, a part of the rest. The whole answer is streamed into most of the checks, so
// a failure shows it.
TEST_P(Faults, AreNotMade)
{
    Computer(Script());
    // Must follow Computer(), which assigns the whole list and would wipe out the row's changes.
    GetParam().script(Script());
    const Answered answered = Ask(GetParam().arguments);
    EXPECT_EQ(answered.code, GetParam().code) << answered.text;
    const std::string first = FirstLine(answered.text);
    // The performance data is cut off before comparing. A usage error has none, so find gives npos
    // and the whole line is compared.
    EXPECT_EQ(first.substr(0, first.find(" | time=")), GetParam().first) << answered.text;
    // Looks at the uncut line, so a ';' in the performance data fails too.
    EXPECT_EQ(first.find(';'), std::string::npos) << "Nagios Core makes each ';' a ':'";
    if (!GetParam().then.empty()) {
        EXPECT_NE(answered.text.find(GetParam().then), std::string::npos) << answered.text;
    }
}

void AsIs(FakeScript& /*script*/) {}

// Position 0 is Spooler, a manual service. With AsIs it runs and here it is stopped, and the two
// rows that include it under -a expect the same answer both ways.
void SpoolerStopped(FakeScript& script)
{
    script.services[0].state = SERVICE_STOPPED;
}

// A manual service that starts on a trigger, and a paused automatic one
// with triggers: only a stopped one is excused.
void PausedWithTriggers(FakeScript& script)
{
    // Position 3 is HbPause. Making the other two unhealthy automatic services, HbStop and Semi,
    // manual takes them out of -a's set, which leaves W32Time running and HbPause paused. So
    // exactly one warning is expected, and ignored=0 shows that the triggers did not excuse it.
    script.services[3].triggers = true;
    script.services[2].startType = SERVICE_DEMAND_START;
    script.services[6].startType = SERVICE_DEMAND_START;
}

void ConfigDeniedForHbStop(FakeScript& script)
{
    script.services[2].deniedAccess = SERVICE_QUERY_CONFIG;
}

// As Wine 8: no delayed start, no triggers.
void WineLacksLevels(FakeScript& script)
{
    script.config2Unknown = true;
}

void ManagerUnavailable(FakeScript& script)
{
    script.openManagerW = FakeOutcome{true, 1722};
    script.messages[1722] = "The RPC server is unavailable; try again.";
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, Faults,
    testing::Values(
        // --automatic's set is the automatic services, whatever their state.
        FaultCase{"IncludeOfAManualServiceUnderAutomaticIsNothingWhileItRuns", AsIs,
                  {"-a", "-i", "Spooler", ""}, PluginUnknown,
                  "UNKNOWN - nothing was left to check: 0 excluded, 0 per-user services not counted",
                  ""},
        FaultCase{"IncludeOfAManualServiceUnderAutomaticIsNothingOnceStopped", SpoolerStopped,
                  {"-a", "-i", "Spooler", ""}, PluginUnknown,
                  "UNKNOWN - nothing was left to check: 0 excluded, 0 per-user services not counted",
                  ""},
        FaultCase{"StateRunningCriticalCountsOnlyTheAutomatic", AsIs,
                  {"-a", "--state", "running=critical", ""}, PluginCritical,
                  "CRITICAL - 3 automatic services critical: \"Windows Time\", \"Heartbeat "
                  "Stopped\", \"Semi\xEF\xBC\x9B" "Colon\". 1 warning: \"Heartbeat Paused\"",
                  "CRITICAL: \".Windows Time\" is active. (W32Time: running)"},
        // excluded counts what the check would otherwise have checked.
        FaultCase{"ExcludeEverythingCountsTheAutomaticOnly", AsIs, {"-a", "-x", "*", ""},
                  PluginUnknown,
                  "UNKNOWN - nothing was left to check: 4 excluded, 0 per-user services not counted",
                  ""},
        FaultCase{"ExcludeOfManualServicesCountsNone", AsIs, {"-a", "-x", "Mass*", ""},
                  PluginCritical,
                  "CRITICAL - 2 automatic services critical: \"Heartbeat Stopped\", "
                  "\"Semi\xEF\xBC\x9B" "Colon\". 1 warning: \"Heartbeat Paused\"",
                  "excluded=0"},
        // One service, once, whatever selected it.
        FaultCase{"ANameBesideAnIncludeThatMatchesItIsCheckedOnce", AsIs,
                  {"-i", "HbSto*", "", "Heartbeat Stopped"}, PluginCritical,
                  "CRITICAL - 1 of 2 services critical: \"Heartbeat Stopped\"",
                  "running=1 not_running=1 ignored=0"},
        FaultCase{"ItsDisplayNameAndKeyNameSideBySideAreOneService", AsIs,
                  {"", "Windows Time", "W32Time", "windows time"}, PluginOk,
                  "OK - 1 of 1 services running", "running=1 not_running=0"},
        // ";" is Nagios Core's; "|" the performance data's.
        FaultCase{"ASemicolonInANameIsALookAlikeOnTheFirstLine", AsIs,
                  {"", "Semi;Colon", "Heartbeat Stopped"}, PluginCritical,
                  "CRITICAL - 2 of 2 services critical: \"Semi\xEF\xBC\x9B" "Colon\", "
                  "\"Heartbeat Stopped\"",
                  "\nCRITICAL: \".Semi;Colon\" is not active."},
        FaultCase{"OneNameWithASemicolonToo", AsIs, {"", "Semi;Colon"}, PluginCritical,
                  "CRITICAL - 2000/05/04 09:03:07:\".Semi\xEF\xBC\x9B" "Colon\" is not active. "
                  "(Semi: stopped, exit code 0)",
                  ""},
        // A one-name answer says what it found.
        FaultCase{"APausedServiceSaysItIsPaused", AsIs,
                  {"--state", "paused=critical", "", "HbPause"}, PluginCritical,
                  "CRITICAL - 2000/05/04 09:03:07:\".HbPause\" is not active. (paused)", ""},
        FaultCase{"ADisplayNameThatIsAnothersKeySaysWhichWasChecked", AsIs, {"", "HbStop"},
                  PluginOk, "OK - 2000/05/04 09:03:07:\".HbStop\" is active. (Other)", ""},
        // A missing name is named, and counted as missing.
        FaultCase{"AMissingNameAtOkIsNamed", AsIs, {"--missing", "ok", "", "NoSuchSvc"}, PluginOk,
                  "OK - 2000/05/04 09:03:07:GetServiceKeyName(The specified service does not "
                  "exist(1060)) for \".NoSuchSvc\"",
                  ""},
        FaultCase{"APatternThatMatchesNothingIsMissingNotAService", AsIs,
                  {"--missing", "ok", "-i", "Nothing*", "", "W32Time"}, PluginOk,
                  "OK - 1 of 1 services running. 1 missing: \"Nothing*\"",
                  "unknown=0 missing=1"},
        // Words are never glued, and "all running" is said only of services.
        FaultCase{"AnIncludeThatMatchesNothingUnderAutomaticSaysOnlyWhatIsMissing", AsIs,
                  {"-a", "--include", "Oracle*", "--missing", "ok", ""}, PluginOk,
                  "OK - 1 missing: \"Oracle*\"", "all_running=0 automatic_not_running=0"},
        // Every count the summary says is the performance data's: a start
        // type the platform leaves open (Wine 8) is UNKNOWN, and counted so.
        FaultCase{"AnUnansweredDelayedStartIsCountedAsUnknown", WineLacksLevels,
                  {"-a", "--start-type", "automatic", ""}, PluginCritical,
                  "CRITICAL - 2 automatic services critical: \"Heartbeat Stopped\", "
                  "\"Semi\xEF\xBC\x9B" "Colon\". 1 warning: \"Heartbeat Paused\". 1 unknown: "
                  "\"Windows Time\"",
                  "automatic_not_running=3 ignored=0 excluded=0 unknown=1 missing=0"},
        // The first line holds no ";": not a misuse's own text, nor a value
        // given, nor the system's words for a code.
        FaultCase{"ABadStateLevelHasNoSemicolon", AsIs, {"-s", "running;=ok", "", "W32Time"},
                  PluginUnknown,
                  "UNKNOWN - not STATE=LEVEL (a state: stopped, start_pending, stop_pending, "
                  "running, continue_pending, pause_pending or paused, and a level: ok, warning, "
                  "critical or unknown): running\xEF\xBC\x9B=ok, usage: check_brindlepost.exe "
                  "[OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] --include PATTERN COMPUTER "
                  "[NAME...], or [OPTIONS] --automatic COMPUTER, or --list COMPUTER",
                  ""},
        FaultCase{"ASystemMessageOnTheFirstLineHasNoSemicolon", ManagerUnavailable,
                  {"", "W32Time", "Spooler"}, PluginUnknown,
                  "UNKNOWN - 2000/05/04 09:03:07:OpenSCManager Error(Unknown Error(1722)): The "
                  "RPC server is unavailable\xEF\xBC\x9B try again.",
                  ""},
        // --empty: the level of a set left empty, UNKNOWN unless given; a
        // set that is not empty is judged as ever.
        FaultCase{"AnEmptySetIsAtEmptysLevel", AsIs, {"-a", "-i", "Mass*", "--empty", "ok", ""},
                  PluginOk,
                  "OK - nothing was left to check: 0 excluded, 0 per-user services not counted",
                  ""},
        FaultCase{"EmptyDoesNotQuietASetThatIsNot", AsIs,
                  {"-a", "-i", "Heartbeat*", "--empty", "ok", ""}, PluginCritical,
                  "CRITICAL - 1 automatic service critical: \"Heartbeat Stopped\". 1 warning: "
                  "\"Heartbeat Paused\"",
                  ""},
        FaultCase{"EmptyWithNamesAloneIsRefused", AsIs, {"--empty", "ok", "", "W32Time"},
                  PluginUnknown,
                  "UNKNOWN - --empty goes with --automatic or --include, usage: "
                  "check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] "
                  "--include PATTERN COMPUTER [NAME...], or [OPTIONS] --automatic COMPUTER, or "
                  "--list COMPUTER",
                  ""},
        // A start type only shown is not worth the service: a right
        // lacking for it leaves it unshown, the state read all the same.
        FaultCase{"AShownStartTypeWithoutTheRightToReadItIsLeftOut", ConfigDeniedForHbStop,
                  {"--expect", "stopped", "", "Heartbeat Stopped"}, PluginOk,
                  "OK - 2000/05/04 09:03:07:\".Heartbeat Stopped\" is not active. (HbStop: "
                  "stopped, exit code 0)",
                  ""},
        FaultCase{"AShownStartTypeIsShownWhereItMayBeRead", AsIs,
                  {"--expect", "stopped", "", "Heartbeat Stopped"}, PluginOk,
                  "OK - 2000/05/04 09:03:07:\".Heartbeat Stopped\" is not active. (HbStop: "
                  "stopped, exit code 0, start type automatic)",
                  ""},
        // Only a stopped service is excused by its triggers.
        FaultCase{"APausedServiceWithTriggersIsNotExcused", PausedWithTriggers, {"-a", ""},
                  PluginWarning, "WARNING - 1 automatic service warning: \"Heartbeat Paused\"",
                  "ignored=0"},
        // An option after the names is refused, in any form.
        FaultCase{"AJoinedShortOptionAfterTheNamesIsRefused", AsIs, {"", "W32Time", "-t5"},
                  PluginUnknown,
                  "UNKNOWN - options go before the names: -t5, usage: check_brindlepost.exe "
                  "[OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] --include PATTERN COMPUTER "
                  "[NAME...], or [OPTIONS] --automatic COMPUTER, or --list COMPUTER",
                  ""},
        FaultCase{"ALateDoubleDashIsRefused", AsIs, {"", "W32Time", "--", "x"}, PluginUnknown,
                  "UNKNOWN - options go before the names: --, usage: check_brindlepost.exe "
                  "[OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] --include PATTERN COMPUTER "
                  "[NAME...], or [OPTIONS] --automatic COMPUTER, or --list COMPUTER",
                  ""},
        FaultCase{"AnEmptyPatternIsRefused", AsIs, {"-i", "", ""}, PluginUnknown,
                  "UNKNOWN - a pattern is empty, usage: check_brindlepost.exe [OPTIONS] COMPUTER "
                  "NAME [NAME...], or [OPTIONS] --include PATTERN COMPUTER [NAME...], or "
                  "[OPTIONS] --automatic COMPUTER, or --list COMPUTER",
                  ""}),
    RowName<FaultCase>);

// The timeout's answer made while the first call `at` names is being
// made, as the exe makes it when the time is up there; one connection, so
// the calls come in order.
Answered TimedOutAt(const std::vector<std::string>& arguments,
                    const std::function<bool(const std::string&)>& at)
{
    CheckContext& check = Begin(Hold(arguments), 1);
    Answered answered = {-1, "", {}};
    Script().onCall = [&](const std::string& call) {
        if (answered.code == -1 && at(call)) {
            const Reply reply = ReplyToTimeout(JudgeCheck(check, 0.001));
            answered.code = reply.code;
            answered.text = reply.text;
        }
    };
    RunCheck(check);
    JoinFakeThreads();
    Script().onCall = nullptr;
    return answered;
}

// An option that shapes the answer, or narrows what is judged, never
// changes what all_running counts: every running service the listing gave.
class AllRunning : public testing::TestWithParam<std::vector<std::string>>
{
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { JoinFakeThreads(); }
};

std::string CountOf(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(" " + label + "=");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + label.size() + 2;
    return text.substr(from, text.find_first_not_of("0123456789", from) - from);
}

TEST_P(AllRunning, IsTheSameWhateverElseIsAsked)
{
    Computer(Script());
    std::vector<std::string> arguments = {"-a"};
    arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
    arguments.emplace_back("");
    const Answered plain = Ask({"-a", ""});
    ResetFake();
    Computer(Script());
    const Answered asked = Ask(arguments);
    // Spooler, W32Time and Other run, whatever their start types.
    EXPECT_EQ(CountOf(plain.text, "all_running"), "3") << plain.text;
    EXPECT_EQ(CountOf(asked.text, "all_running"), "3") << asked.text;
    EXPECT_EQ(CountOf(asked.text, "automatic_not_running"),
              CountOf(plain.text, "automatic_not_running"))
        << asked.text;
}

INSTANTIATE_TEST_SUITE_P(Pipeline, AllRunning,
                         testing::Values(std::vector<std::string>{"--per-service"},
                                         std::vector<std::string>{"--problems"},
                                         std::vector<std::string>{"--start-type", "automatic"},
                                         std::vector<std::string>{"--include", "*"},
                                         std::vector<std::string>{"--state", "running=warning"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& row) {
                             std::string name;
                             for (const std::string& part : row.param) {
                                 for (const char c : part) {
                                     name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                                 }
                             }
                             return name;
                         });

// --per-service labels what the check counted, and nothing it did not read:
// the labels are the same with --per-service as the counts without it.
TEST(PipelinePerService, LabelsTheSameServicesItCounts)
{
    ResetFake();
    Computer(Script());
    const Answered answered = Ask({"-a", "--per-service", ""});
    const std::string labels = answered.text.substr(answered.text.rfind(")|") + 2);
    // The running ones (all_running) and the automatic ones not running.
    EXPECT_EQ(labels, "'HbPause'=7 'HbStop'=1 'Other'=4 'Semi'=1 'Spooler'=4 'W32Time'=4\n")
        << answered.text;
    // An option that reads the running ones' start types labels the same.
    ResetFake();
    Computer(Script());
    const Answered read = Ask({"-a", "--per-service", "--state", "running=warning", ""});
    EXPECT_EQ(read.text.substr(read.text.rfind(")|") + 2), labels) << read.text;
    ResetFake();
    Computer(Script());
    const Answered again = Ask({"-a", "--per-service", ""});
    const std::size_t reads = CountCalls(again.calls, "QueryServiceConfigW(");
    ResetFake();
    Computer(Script());
    EXPECT_EQ(reads, CountCalls(Ask({"-a", ""}).calls, "QueryServiceConfigW("))
        << "--per-service read more";
}

// A timeout keeps every service finished: each service's chain is one
// item, so a stopped name read first is known however many names follow.
TEST(PipelineTimeout, KeepsEveryServiceFinished)
{
    ResetFake();
    Computer(Script());
    std::vector<std::string> arguments = {""};
    arguments.emplace_back("Heartbeat Stopped");
    for (int i = 0; i < 400; ++i) {
        arguments.push_back("NoSuch" + std::to_string(i));
    }
    const Answered timedOut =
        TimedOutAt(arguments, [](const std::string& call) {
            return call == "GetServiceKeyNameW(manager, \"NoSuch200\", 257)";
        });
    const std::string& answer = timedOut.text;
    EXPECT_EQ(timedOut.code, PluginCritical) << answer;
    EXPECT_EQ(FirstLine(answer).substr(0, FirstLine(answer).find(" | ")),
              "CRITICAL - timed out after 8 s finding the service \"NoSuch200\" on this "
              "computer, read before it: 1 of 201 services. 1 critical: \"Heartbeat Stopped\"");
    // The 200 names found missing are whole too, and counted so.
    EXPECT_NE(answer.find("unknown=200 missing=200"), std::string::npos) << FirstLine(answer);
}

// --list cut short is no listing: UNKNOWN in its words as in its code.
TEST(PipelineTimeout, AListingCutShortIsUnknown)
{
    ResetFake();
    Computer(Script());
    const Answered timedOut = TimedOutAt({"-l", ""}, [](const std::string& call) {
        return call.rfind("QueryServiceConfigW(service 3", 0) == 0;
    });
    EXPECT_EQ(timedOut.code, PluginUnknown);
    EXPECT_EQ(timedOut.text, "UNKNOWN - timed out after 8 s reading the configuration of \"Heartbeat "
                      "Paused\" on this computer | time=0.001s\n");
}

// A stopped service read and the rest timed out: the worst level read wins,
// and the answer says what was not read.
TEST(PipelineTimeout, KeepsTheWorstLevelRead)
{
    ResetFake();
    Computer(Script());
    const Answered timedOut = TimedOutAt({"", "Heartbeat Stopped", "W32Time"},
                                         [](const std::string& call) {
                                             return call == "QueryServiceStatus(service 1)";
                                         });
    const std::string& answer = timedOut.text;
    EXPECT_EQ(timedOut.code, PluginCritical) << answer;
    EXPECT_EQ(FirstLine(answer),
              "CRITICAL - timed out after 8 s reading the state of \"W32Time\" on this computer, "
              "read before it: 1 of 2 services. 1 critical: \"Heartbeat Stopped\" | time=0.001s "
              "running=0 "
              "not_running=1 ignored=0 excluded=0 unknown=1 missing=0");
    EXPECT_NE(answer.find("\nUNKNOWN: \".W32Time\": not read before the timeout"),
              std::string::npos)
        << answer;
}

// The pool: thousands of services read by 16 workers give the answer one
// worker gives, each worker over a connection of its own, their calls at
// once.
class Pool : public testing::TestWithParam<std::vector<std::string>>
{
protected:
    void SetUp() override
    {
        ResetFake();
        for (int i = 0; i < 3000; ++i) {
            const std::string key = "Mass" + std::to_string(i);
            const DWORD state = i % 7 == 0 ? SERVICE_STOPPED : i % 11 == 0 ? SERVICE_PAUSED
                                                                            : SERVICE_RUNNING;
            const DWORD start = i % 3 == 0 ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
            Script().services.push_back(Service(key, "Mass Service " + std::to_string(i), state,
                                                start));
            Script().services.back().triggers = i % 13 == 0;
        }
    }
    void TearDown() override { JoinFakeThreads(); }
};

TEST_P(Pool, GivesTheAnswerOneWorkerGives)
{
    std::vector<std::string> arguments = GetParam();
    const Answered alone = Ask(arguments, 1);
    EXPECT_EQ(FakeConnections(), 1U);
    SetUp(); // the same services, and the fake's counts from nothing
    // Calls that take a millisecond, as this computer's manager answers:
    // worth more connections, but no more than a fast manager gains from.
    Script().callDelayMilliseconds = 1;
    Script().realClock = true;
    const Answered pooled = Ask(arguments);
    EXPECT_EQ(pooled.code, alone.code);
    EXPECT_EQ(pooled.text, alone.text);
    EXPECT_GT(FakeConnections(), 1U);
    EXPECT_LE(FakeConnections(), MostConnections);
    EXPECT_GT(FakeMostConcurrentCalls(), 1U);
}

// The rule the pool adds connections by, row by row: what the check's own
// thread has seen, and whether one more connection is worth it.
struct ConnectionCase
{
    const char* name;
    friend void PrintTo(const ConnectionCase& row, std::ostream* out) { *out << row.name; }
    PoolSoFar pool;
    bool worth;
};

class Connections : public testing::TestWithParam<ConnectionCase>
{
};

TEST_P(Connections, AreAddedAsTheWorkAndTheRoundTripNeed)
{
    EXPECT_EQ(WorthAnotherConnection(GetParam().pool), GetParam().worth);
}

// {connections, most, untaken, finished, elapsed ms, own calls, connect ms}
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Connections,
    testing::Values(
        ConnectionCase{"NothingFinishedYetSaysNothing", {1, 16, 999, 0, 0, 0, 1}, false},
        ConnectionCase{"ManyItemsLeftOnAFastManager", {1, 16, 990, 10, 20, 30, 1}, true},
        ConnectionCase{"AFewItemsLeftAreNotWorthIt", {1, 16, 10, 10, 20, 30, 1}, false},
        ConnectionCase{"NoItemLeftUntaken", {1, 16, 0, 10, 20, 30, 1}, false},
        ConnectionCase{"AFastManagerStopsAtFour", {4, 16, 990, 10, 20, 30, 1}, false},
        ConnectionCase{"ASlowManagerGoesOnPastFour", {4, 16, 100, 10, 1500, 30, 50}, true},
        ConnectionCase{"NeverPastTheBound", {16, 16, 900, 10, 1500, 30, 50}, false},
        ConnectionCase{"NeverPastABoundATestSet", {1, 1, 900, 10, 1500, 30, 50}, false},
        // A connection as slow as the work left is not worth opening.
        ConnectionCase{"ACostlyConnectionForLittleWork", {2, 16, 2, 4, 400, 12, 300}, false},
        ConnectionCase{"ACostlyConnectionForMuchWork", {2, 16, 40, 4, 400, 12, 300}, true},
        // A distant computer: one name's chain of three calls at 150 ms,
        // and one more name to read: worth a second connection.
        ConnectionCase{"TheSecondOfTwoNamesFarAway", {1, 16, 1, 1, 450, 3, 150}, true}),
    RowName<ConnectionCase>);

// COMPUTER, then 200 display names from "Mass Service 0" to "Mass Service 1393", in steps of 7 and
// so all stopped. The two extra names make the pool deal with a duplicate and with a name that is
// not there.
std::vector<std::string> Names()
{
    std::vector<std::string> names = {""};
    for (int i = 0; i < 200; ++i) {
        names.push_back("Mass Service " + std::to_string(i * 7));
    }
    names.emplace_back("Mass14"); // Mass Service 14's key: the same service
    names.emplace_back("NoSuch");
    return names;
}

// The rows differ in how services are selected and how the answer is worded. "Mass1*" and "Mass2*"
// each match 1111 key names: 1, 10 to 19, 100 to 199 and 1000 to 1999 for the first, and likewise
// for the second.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Pool,
    testing::Values(std::vector<std::string>{"-a", ""},
                    std::vector<std::string>{"-a", "--per-service", "-x", "Mass1*", ""},
                    std::vector<std::string>{"-i", "Mass*", "-e", "stopped", ""},
                    std::vector<std::string>{"--start-type", "automatic", "-i", "Mass2*", ""},
                    Names(), std::vector<std::string>{"--list", ""}));

// A computer with more services than a listing holds is answered as one
// that could not be listed, never with some of them left out, and the
// limit is the plugin's, said as such, not a platform error.
TEST(PipelineCapacity, MoreServicesThanAListingHoldsIsAFailureNotAPart)
{
    for (const FakeListing shape : {FakeListing::AllOrNothing, FakeListing::Partial}) {
        ResetFake();
        Script().listing = shape;
        for (std::size_t i = 0; i <= MostListedServices; ++i) {
            Script().services.push_back(
                Service("S" + std::to_string(i), "", SERVICE_RUNNING, SERVICE_AUTO_START));
        }
        Script().messages[ERROR_MORE_DATA] = "More data is available.";
        const Answered answered = Ask({"-a", ""});
        EXPECT_EQ(answered.code, PluginUnknown);
        EXPECT_EQ(answered.text.substr(0, answered.text.find(" | ")),
                  "UNKNOWN - 2000/05/04 09:03:07:the computer has more services than the "
                  "plugin holds (16384)");
        JoinFakeThreads();
    }
}

// --- What fleets need: a list to discover from, the problems alone, a
// label per service, start types.

class Fleet : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetFake();
        Computer(Script());
    }
    void TearDown() override { JoinFakeThreads(); }
};

// Valid JSON whatever the names hold, a lone surrogate as U+FFFD and
// named; what the platform does not answer is null.
TEST_F(Fleet, ListIsOneJsonArrayWithEveryNameEscaped)
{
    FakeText hostile = Wide("Q\"B\\T\tL\nE");
    hostile += static_cast<WCHAR>(0x0142); // l with stroke
    hostile += static_cast<WCHAR>(0xD83D); // a surrogate pair
    hostile += static_cast<WCHAR>(0xDE00);
    hostile += static_cast<WCHAR>(0xDC00); // and a lone low surrogate
    FakeService odd = Service("Odd", "", SERVICE_STOPPED, SERVICE_DISABLED);
    odd.display = hostile;
    Script().services = {Service("Spooler", "Print Spooler", SERVICE_RUNNING, SERVICE_AUTO_START),
                         odd};
    Script().services[0].delayed = true;
    FakeService user = Service("User_1a2b", "Per User", SERVICE_RUNNING, SERVICE_DEMAND_START);
    user.type = SERVICE_WIN32_OWN_PROCESS | UserServiceInstanceTypeBit;
    Script().services.push_back(user);
    const Answered answered = Ask({"--list", ""});
    EXPECT_EQ(answered.code, PluginOk);
    EXPECT_EQ(answered.text,
              "[\n"
              "{\"key\":\"Spooler\",\"display_name\":\"Print Spooler\",\"state\":\"running\","
              "\"start_type\":\"automatic\",\"delayed_start\":true,\"triggers\":false,"
              "\"computer\":\"\",\"account\":\"LocalSystem\",\"path\":\"\",\"replaced\":[]},\n"
              "{\"key\":\"Odd\",\"display_name\":\"Q\\\"B\\\\T\\u0009L\\u000aE\xC5\x82"
              "\xF0\x9F\x98\x80\xEF\xBF\xBD\",\"state\":\"stopped\",\"start_type\":\"disabled\","
              "\"delayed_start\":false,\"triggers\":false,\"computer\":\"\","
              "\"account\":\"LocalSystem\",\"path\":\"\",\"replaced\":[\"display_name\"]}\n"
              "]\n");
}

TEST_F(Fleet, ListSaysNullWhereThePlatformDoesNotAnswer)
{
    Script().services = {Service("Spooler", "Print Spooler", SERVICE_PAUSED, SERVICE_AUTO_START),
                         Service("Locked", "Locked", SERVICE_STOPPED, SERVICE_AUTO_START)};
    Script().config2Unknown = true; // as Wine 8
    Script().services[1].config = FakeOutcome{true, ERROR_ACCESS_DENIED};
    const Answered answered = Ask({"--list", ""});
    EXPECT_EQ(answered.code, PluginOk);
    EXPECT_EQ(answered.text,
              "[\n"
              "{\"key\":\"Spooler\",\"display_name\":\"Print Spooler\",\"state\":\"paused\","
              "\"start_type\":\"automatic\",\"delayed_start\":null,\"triggers\":null,"
              "\"computer\":\"\",\"account\":\"LocalSystem\",\"path\":\"\",\"replaced\":[]},\n"
              "{\"key\":\"Locked\",\"display_name\":\"Locked\",\"state\":\"stopped\","
              "\"start_type\":null,\"delayed_start\":null,\"triggers\":null,\"computer\":\"\","
              "\"account\":null,\"path\":null,\"replaced\":[]}\n"
              "]\n");
}

TEST_F(Fleet, ListThatCannotBeMadeIsUnknownWithTheFailure)
{
    Script().enumerate = FakeOutcome{true, ERROR_ACCESS_DENIED};
    const Answered answered = Ask({"--list", ""});
    EXPECT_EQ(answered.code, PluginUnknown);
    // rfind with position 0 can match only at the start, so this tests a prefix. What follows the
    // bracket is left open.
    EXPECT_EQ(answered.text.rfind("UNKNOWN - 2000/05/04 09:03:07:EnumServicesStatus Error(", 0), 0U)
        << answered.text;
}

TEST_F(Fleet, ListTakesNoOtherOption)
{
    // --list is tried with another option before and after it, and with a name. The first row
    // spells out its type so that the compiler can deduce the type of the list; the others can
    // then be bare braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list", "-a", ""}, {"--list", "", "Spooler"},
          {"--list", "-i", "S*", ""}, {"--per-service", "--list", ""},
          {"--list", "--missing", "unknown", ""}}) {
        const Answered answered = Ask(arguments);
        EXPECT_EQ(answered.code, PluginUnknown) << arguments[1];
        EXPECT_EQ(answered.text.find("UNKNOWN - "), 0U) << answered.text;
        EXPECT_NE(answered.text.find("--list"), std::string::npos) << answered.text;
    }
    // The exception to the test's name: -t may go with --list.
    EXPECT_EQ(Ask({"-t", "5", "--list", ""}).code, PluginOk);
}

// --problems: the long output without the OK lines, the rest unchanged.
TEST_F(Fleet, ProblemsLeavesOutTheOkLinesAlone)
{
    // Two of these run (Windows Time and Print Spooler) and two do not, so there are both lines to
    // drop and lines to keep.
    const std::vector<std::string> names = {"", "Windows Time", "Heartbeat Stopped",
                                            "Heartbeat Paused", "Print Spooler"};
    const Answered all = Ask(names);
    std::vector<std::string> problems = names;
    // Goes in at the front, because an option after COMPUTER and the names is refused.
    problems.insert(problems.begin(), "--problems");
    const Answered some = Ask(problems);
    EXPECT_EQ(some.code, all.code);
    std::string kept;
    std::size_t start = 0;
    // Rebuilds the expected answer from the full one, line by line with the newlines. Text after
    // the last newline would be lost, so the comparison also needs the answer to end in one.
    for (std::size_t end = all.text.find('\n'); end != std::string::npos;
         start = end + 1, end = all.text.find('\n', start)) {
        const std::string line = all.text.substr(start, end - start + 1);
        // "OK: " opens a service's line, while a first line has "OK - ", so this cannot drop the
        // first line.
        if (line.rfind("OK: ", 0) != 0) {
            kept += line;
        }
    }
    EXPECT_EQ(some.text, kept);
    // Without an OK line in the full answer the comparison above would prove nothing.
    EXPECT_NE(all.text.find("\nOK: "), std::string::npos) << all.text;
}

// --per-service: one label per service checked, unique in any case.
TEST_F(Fleet, PerServiceLabelsEachServiceByItsKey)
{
    FakeService quoted = Service("It's=1", "Quoted Key", SERVICE_RUNNING, SERVICE_AUTO_START);
    FakeService upper = Service("SPOOLER", "Upper Spooler", SERVICE_STOPPED, SERVICE_AUTO_START);
    Script().services.push_back(quoted);
    Script().services.push_back(upper);
    Script().services[0].startType = SERVICE_AUTO_START;
    const Answered answered =
        Ask({"--per-service", "-i", "*Spooler", "-i", "Quoted*", "-i", "Heartbeat*", ""});
    // The labels end the last line of the long output: no empty line.
    const std::size_t last = answered.text.rfind(")|");
    ASSERT_NE(last, std::string::npos) << answered.text;
    EXPECT_EQ(answered.text.substr(last),
              ")|'HbPause'=7 'HbStop'=1 'It\xE2\x80\x99s\xEF\xBC\x9D" "1'=4 'Spooler'=4 "
              "'SPOOLER#2'=1\n");
    // The first line keeps the counts alone, whatever the services.
    EXPECT_EQ(FirstLine(answered.text).find('\''), std::string::npos) << answered.text;
}

// A service not read gets no label and no U, which engines refuse: those
// not read are counted in a label of their own.
TEST_F(Fleet, PerServiceWithOneNameAndANameNotRead)
{
    Script().services[1].query = FakeOutcome{true, ERROR_ACCESS_DENIED};
    const Answered one = Ask({"--per-service", "", "Heartbeat Paused"});
    EXPECT_EQ(one.text.substr(one.text.find(" | time=")), " | time=0.001s 'HbPause'=7\n");
    const Answered two = Ask({"--per-service", "", "Windows Time", "NoSuch", "HbStop"});
    EXPECT_EQ(two.text.substr(two.text.rfind(")|")), ")|'Other'=4 '(not read)'=1\n");
    EXPECT_EQ(two.text.find("=U"), std::string::npos) << two.text;
    // Nothing to label, no performance data after the long output.
    const Answered none = Ask({"--per-service", "", "NoSuch", "Nothing"});
    EXPECT_EQ(none.text.find(")|"), std::string::npos) << none.text;
    EXPECT_EQ(none.text.find("\n|"), std::string::npos) << none.text;
}

// The label is the key as the platform spells it, whatever case the name
// was typed in or whatever selected it.
TEST_F(Fleet, PerServiceLabelIsThePlatformsKey)
{
    Script().services.push_back(Service("HTRun", "HT Run", SERVICE_RUNNING, SERVICE_DEMAND_START));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--per-service", "", "htrun"},
          std::vector<std::string>{"--per-service", "", "ht run"},
          std::vector<std::string>{"--per-service", "-i", "htr*", ""}}) {
        const Answered answered = Ask(arguments);
        EXPECT_NE(answered.text.find("'HTRun'=4"), std::string::npos) << answered.text;
    }
    // Without --per-service, a name typed as a key costs no more calls.
    const std::size_t before = CountCalls(Calls(), "GetServiceDisplayNameW(");
    const Answered plain = Ask({"", "htrun"});
    EXPECT_EQ(CountCalls(plain.calls, "GetServiceDisplayNameW("), before);
}

// Past the room for labels, whole labels are left out and counted, never
// one cut inside.
TEST_F(Fleet, PerServiceLeavesOutWholeLabelsPastItsRoom)
{
    Script().services.clear();
    constexpr int Services = 2100;
    for (int i = 0; i < Services; ++i) {
        const std::string number = std::to_string(10000 + i);
        Script().services.push_back(Service("HK" + number + std::string(249, 'K'),
                                            "HK Display " + number, SERVICE_STOPPED));
    }
    const Answered answered = Ask({"--per-service", "-p", "-i", "HK Display*", ""});
    const std::size_t bar = answered.text.rfind("|'");
    ASSERT_NE(bar, std::string::npos);
    const std::string labels = answered.text.substr(bar + 1);
    int whole = 0;
    for (std::size_t at = 0; at < labels.size();) {
        const std::size_t end = labels.find_first_of(" \n", at);
        ASSERT_NE(end, std::string::npos) << labels.substr(at);
        const std::string label = labels.substr(at, end - at);
        EXPECT_EQ(label.size(), 1 + 256 + 3) << label; // the quote, the key, "'=1"
        EXPECT_EQ(label.substr(label.size() - 3), "'=1") << label;
        ++whole;
        at = end + 1;
    }
    EXPECT_LT(whole, Services);
    const std::string note = "\n" + std::to_string(Services - whole) +
                             " labels left out: the line of labels holds at most 524288 bytes";
    EXPECT_NE(answered.text.find(note), std::string::npos) << whole;
}

// With --problems and every service OK there is no line of long output
// for the labels to end: one says what was left out, and they end it.
TEST_F(Fleet, PerServiceWithNothingToListEndsALineOfItsOwn)
{
    const Answered answered = Ask({"--per-service", "--problems", "", "Windows Time", "Other"});
    EXPECT_EQ(answered.text.substr(answered.text.find('\n')),
              "\n2 OK, not listed by --problems|'Other'=4 'W32Time'=4\n");
}

// Labels are unique in any case after every substitution: a key and its
// look-alike, a control character and its picture, a lone surrogate and
// U+FFFD, a key that is another's label with a number.
TEST_F(Fleet, PerServiceLabelsStayUniqueAfterEverySubstitution)
{
    const auto units = [](std::initializer_list<unsigned> code) {
        FakeText text;
        for (const unsigned unit : code) {
            text.push_back(static_cast<WCHAR>(unit));
        }
        return text;
    };
    Script().services.clear();
    const std::vector<FakeText> keys = {
        Wide("HZ'eq=1"), units({'H', 'Z', 0x2019, 'e', 'q', 0xFF1D, '1'}),
        Wide("HZsemi;"), units({'H', 'Z', 's', 'e', 'm', 'i', 0xFF1B}),
        Wide("HZ\tTab"), units({'H', 'Z', 0x2409, 'T', 'a', 'b'}),
        units({'H', 'Z', 0xD800, 'x'}), units({'H', 'Z', 0xFFFD, 'x'}),
        Wide("HZdup"), Wide("hzDUP"), Wide("HZdup#2"),
        Wide("HZ(not read)"), Wide("(not read)")};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        FakeService service = Service("placeholder", "HZ Display " + std::to_string(i));
        service.key = keys[i];
        Script().services.push_back(service);
    }
    // One name not read, so that the count of those has its label too.
    Script().findName = FakeOutcome{true, ERROR_ACCESS_DENIED};
    const Answered answered =
        Ask({"--per-service", "-i", "HZ Display*", "", "Not Found"});
    const std::string labels = answered.text.substr(answered.text.rfind(")|") + 2);
    std::vector<std::string> seen;
    std::size_t at = 0;
    while ((at = labels.find('\'', at)) != std::string::npos) {
        const std::size_t end = labels.find("'=", at + 1);
        ASSERT_NE(end, std::string::npos) << labels;
        std::string label = labels.substr(at + 1, end - at - 1);
        for (char& c : label) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), label), 0) << label << " in " << labels;
        seen.push_back(label);
        at = labels.find(' ', end);
        if (at == std::string::npos) {
            break;
        }
    }
    // Every service read has its label, and the one not read is counted.
    EXPECT_EQ(seen.size(), keys.size() + 1) << labels;
    EXPECT_NE(labels.find("'hzDUP#3'=4"), std::string::npos) << labels;
    EXPECT_NE(labels.find("'(not read)#2'=4"), std::string::npos) << labels;
    EXPECT_NE(labels.find("'(not read)'=1"), std::string::npos) << labels;
}

// --start-type: a service whose start type is none of those given is
// CRITICAL, and says what it is.
struct StartTypeCase
{
    const char* name;
    friend void PrintTo(const StartTypeCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    int code;
    std::string line; // a line of the answer, whole
};

// Takes its parameter through WithParamInterface because Fleet is already a testing::Test;
// TestWithParam would bring in a second one.
class StartTypes : public Fleet, public testing::WithParamInterface<StartTypeCase>
{
};

TEST_P(StartTypes, AreCheckedAsGiven)
{
    Script().services.push_back(
        Service("RemoteRegistry", "Remote Registry", SERVICE_STOPPED, SERVICE_DEMAND_START));
    Script().services.push_back(
        Service("Locked", "Locked Down", SERVICE_STOPPED, SERVICE_DISABLED));
    Script().services.push_back(
        Service("Later", "Delayed One", SERVICE_RUNNING, SERVICE_AUTO_START));
    // back() is the service just added, Later, so this has to stay right after that push_back.
    Script().services.back().delayed = true;
    const Answered answered = Ask(GetParam().arguments);
    EXPECT_EQ(answered.code, GetParam().code) << answered.text;
    // The newlines on both sides make this match a whole line, not a part of one. The one put
    // before the answer lets its first line match too.
    EXPECT_NE(("\n" + answered.text).find("\n" + GetParam().line + "\n"), std::string::npos)
        << answered.text;
}

// Delayed counts as a type of its own, although Later is set up as SERVICE_AUTO_START with a flag:
// "automatic" alone makes it critical, and "delayed" beside it makes it OK. In the row with -a the
// exclusions leave W32Time and Later, and W32Time is critical though it runs, since its type is
// automatic and just delayed was given.
INSTANTIATE_TEST_SUITE_P(
    Fleet, StartTypes,
    testing::Values(
        StartTypeCase{"StoppedButStartableIsCritical",
                      {"--expect", "stopped", "--start-type", "disabled", "", "RemoteRegistry"},
                      PluginCritical,
                      "CRITICAL - 2000/05/04 09:03:07:\".RemoteRegistry\" is not active. "
                      "(stopped, exit code 0, start type manual, not one of --start-type) | "
                      "time=0.001s"},
        StartTypeCase{"StoppedAndDisabledIsOk",
                      {"-e", "stopped", "--start-type", "disabled", "", "Locked Down"}, PluginOk,
                      "OK - 2000/05/04 09:03:07:\".Locked Down\" is not active. (Locked: "
                      "stopped, exit code 0, start type disabled) | time=0.001s"},
        StartTypeCase{"DelayedIsNotAutomatic",
                      {"--start-type", "automatic", "-i", "Delayed*", "-i", "Windows*", ""},
                      PluginCritical,
                      "CRITICAL: \".Delayed One\" is active. (Later: running, start type "
                      "delayed, not one of --start-type)"},
        StartTypeCase{"EitherOfTwo",
                      {"--start-type", "automatic", "--start-type", "delayed", "-i", "Delayed*",
                       ""},
                      PluginOk,
                      "OK: \".Delayed One\" is active. (Later: running, start type delayed)"},
        StartTypeCase{"WithAutomaticEveryServiceIsRead",
                      {"-a", "--start-type", "delayed", "-x", "Heartbeat*", "-x", "Semi*", ""},
                      PluginCritical,
                      "CRITICAL: \".Windows Time\" is active. (W32Time: running, start type "
                      "automatic, not one of --start-type)"},
        StartTypeCase{"ATypeThatIsNoneIsAMisuse", {"--start-type", "boot", "", "Locked"},
                      PluginUnknown,
                      "UNKNOWN - not a start type (automatic, delayed, manual or disabled): "
                      "boot, usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or "
                      "[OPTIONS] --include PATTERN COMPUTER [NAME...], or [OPTIONS] --automatic "
                      "COMPUTER, or --list COMPUTER"}),
    RowName<StartTypeCase>);

} // namespace
