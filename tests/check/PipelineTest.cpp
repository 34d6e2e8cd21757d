// The faults a check of many services must not make, each a row: a service
// selected once whatever selected it, counted where it belongs, judged
// once, and worded from that; and the pool of workers that reads them, which
// must give the answer one worker gives, over connections of its own.
#include "check/Answer.h"
#include "check/Check.h"
#include "check/Read.h"
#include "check/Text.h"
#include "tests/RowName.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

struct Held
{
    std::vector<std::string> text;
    std::vector<FakeText> wide;
    std::vector<const char*> textPointers;
    std::vector<const WCHAR*> widePointers;
    CheckArguments read = {};
    CheckRequest request = {};
};

struct Answered
{
    int code;
    std::string text;
};

// The check as the exe makes it, then its answer; the arguments live until
// the next.
Answered Ask(std::vector<std::string> arguments)
{
    static Held held;
    held = Held{};
    arguments.insert(arguments.begin(), "check_brindlepost.exe");
    held.text = arguments;
    for (const std::string& argument : held.text) {
        std::vector<WCHAR> units(argument.size() + 1);
        EXPECT_TRUE(ToUtf16(argument.c_str(), units.data(), units.size())) << argument;
        held.wide.emplace_back(units.data());
    }
    for (std::size_t i = 0; i < held.text.size(); ++i) {
        held.textPointers.push_back(held.text[i].c_str());
        held.widePointers.push_back(held.wide[i].c_str());
    }
    held.textPointers.push_back(nullptr);
    held.widePointers.push_back(nullptr);
    held.read = ReadArguments(static_cast<int>(held.text.size()), held.textPointers.data());
    if (held.read.request != Request::Check) {
        const Reply reply = ReplyToRequest(held.read);
        return Answered{reply.code, reply.text};
    }
    held.request = CheckRequest{&held.read, held.widePointers.data(), held.textPointers.data()};
    RunCheck(held.request);
    JoinFakeThreads();
    const Reply reply = ReplyToCheck(JudgedSoFar(held.request, 0.001), Script().localTime);
    return Answered{reply.code, reply.text};
}

FakeService Service(const std::string& key, const std::string& display, DWORD state,
                    DWORD startType)
{
    FakeService service;
    service.key = Wide(key);
    service.display = Wide(display);
    service.state = state;
    service.startType = startType;
    return service;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// A computer with automatic and manual services, running and stopped.
void Computer(FakeScript& script)
{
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

struct FaultCase
{
    const char* name;
    friend void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }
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

TEST_P(Faults, AreNotMade)
{
    Computer(Script());
    GetParam().script(Script());
    const Answered answered = Ask(GetParam().arguments);
    EXPECT_EQ(answered.code, GetParam().code) << answered.text;
    const std::string first = FirstLine(answered.text);
    EXPECT_EQ(first.substr(0, first.find(" | time=")), GetParam().first) << answered.text;
    EXPECT_EQ(first.find(';'), std::string::npos) << "Nagios Core makes each ';' a ':'";
    if (!GetParam().then.empty()) {
        EXPECT_NE(answered.text.find(GetParam().then), std::string::npos) << answered.text;
    }
}

void AsIs(FakeScript& /*script*/) {}

void SpoolerStopped(FakeScript& script)
{
    script.services[0].state = SERVICE_STOPPED;
}

// A manual service that starts on a trigger, and a paused automatic one
// with triggers: only a stopped one is excused.
void PausedWithTriggers(FakeScript& script)
{
    script.services[3].triggers = true;
    script.services[2].startType = SERVICE_DEMAND_START;
    script.services[6].startType = SERVICE_DEMAND_START;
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

// A stopped service read and the rest timed out: the worst level read wins,
// and the answer says what was not read.
TEST(PipelineTimeout, KeepsTheWorstLevelRead)
{
    ResetFake();
    Computer(Script());
    static Held held;
    std::vector<std::string> arguments = {"check_brindlepost.exe", "", "Heartbeat Stopped",
                                          "W32Time"};
    held = Held{};
    held.text = arguments;
    for (const std::string& argument : held.text) {
        held.wide.push_back(Wide(argument));
    }
    for (std::size_t i = 0; i < held.text.size(); ++i) {
        held.textPointers.push_back(held.text[i].c_str());
        held.widePointers.push_back(held.wide[i].c_str());
    }
    held.read = ReadArguments(static_cast<int>(held.text.size()), held.textPointers.data());
    held.request = CheckRequest{&held.read, held.widePointers.data(), held.textPointers.data()};
    LimitWorkers(1);
    std::string answer;
    int code = -1;
    Script().onCall = [&](const std::string& call) {
        if (answer.empty() && call == "QueryServiceStatus(service 1)") {
            const Reply reply = ReplyToTimeout(JudgedSoFar(held.request, 0.001));
            answer = reply.text;
            code = reply.code;
        }
    };
    RunCheck(held.request);
    JoinFakeThreads();
    LimitWorkers(MostWorkers);
    EXPECT_EQ(code, PluginCritical) << answer;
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
    void TearDown() override
    {
        LimitWorkers(MostWorkers);
        JoinFakeThreads();
    }
};

TEST_P(Pool, GivesTheAnswerOneWorkerGives)
{
    std::vector<std::string> arguments = GetParam();
    LimitWorkers(1);
    const Answered alone = Ask(arguments);
    EXPECT_EQ(FakeConnections(), 1U);
    LimitWorkers(MostWorkers);
    SetUp(); // the same services, and the fake's counts from nothing
    Script().callDelayMilliseconds = 1;
    const Answered pooled = Ask(arguments);
    EXPECT_EQ(pooled.code, alone.code);
    EXPECT_EQ(pooled.text, alone.text);
    EXPECT_EQ(FakeConnections(), MostWorkers);
    EXPECT_GT(FakeMostConcurrentCalls(), 1U);
}

std::vector<std::string> Names()
{
    std::vector<std::string> names = {""};
    for (int i = 0; i < 200; ++i) {
        names.push_back("Mass Service " + std::to_string(i * 7));
    }
    names.push_back("Mass14");   // Mass Service 14's key: the same service
    names.push_back("NoSuch");
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, Pool,
    testing::Values(std::vector<std::string>{"-a", ""},
                    std::vector<std::string>{"-a", "--per-service", "-x", "Mass1*", ""},
                    std::vector<std::string>{"-i", "Mass*", "-e", "stopped", ""},
                    std::vector<std::string>{"--start-type", "automatic", "-i", "Mass2*", ""},
                    Names(), std::vector<std::string>{"--list", ""}));

} // namespace
