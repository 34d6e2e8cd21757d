// --min-uptime: a running service whose own process started fewer than
// MINUTES ago is WARNING, its line saying when it started; a start that
// cannot be read (a right lacking, another computer, no process given) is
// UNKNOWN, and a process that ended as it was read is a restart too. Over
// the fake's processes, which refuse every right but the least that reads
// a start, as another account's processes do.
#include "tests/RowName.h"
#include "tests/check/Asked.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// How long before the fake's system time each process started.
constexpr ULONGLONG Minute = FakeTimeUnitsPerMinute;
constexpr ULONGLONG Second = Minute / 60;

FakeService Running(const std::string& key, const std::string& display, DWORD processId,
                    DWORD startType = SERVICE_AUTO_START)
{
    FakeService service = Service(key, display, SERVICE_RUNNING, startType);
    service.processId = processId;
    return service;
}

FakeProcess StartedAt(ULONGLONG created, DWORD allowed = PROCESS_QUERY_LIMITED_INFORMATION)
{
    FakeProcess process;
    process.created = created;
    process.allowed = allowed;
    return process;
}

// A computer whose running services' processes started at different times.
void Computer(FakeScript& script)
{
    const ULONGLONG now = script.systemTime;
    script.services = {
        Running("Spooler", "Print Spooler", 100),      // restarted 3 minutes ago
        Running("W32Time", "Windows Time", 200),       // up for two hours
        Running("Locked", "Locked Down", 300),         // another account's, every right refused
        Running("Gone", "Gone Away", 400),             // its process ended before it was opened
        Running("ShareA", "Shared A", 500),            // two services in one process
        Running("ShareB", "Shared B", 500),
        Running("NoPid", "No Process", 0),             // the manager gives no process
        Running("Manual", "Manual One", 600, SERVICE_DEMAND_START), // just started, by hand
        Running("Exact", "Exactly Ten", 700),          // up for exactly 10 minutes
        Running("Almost", "Almost Ten", 800),          // a second short of it
        Running("Since", "Started Since", 900),        // started after the check began
        Running("Times", "Times Refused", 1000),
        Service("Telnet", "Telnet", SERVICE_STOPPED, SERVICE_AUTO_START),
        Service("Paused", "Paused One", SERVICE_PAUSED, SERVICE_AUTO_START),
    };
    script.services[4].type = SERVICE_WIN32_SHARE_PROCESS;
    script.services[5].type = SERVICE_WIN32_SHARE_PROCESS;
    script.services.back().processId = 1100;
    script.processes[100] = StartedAt(now - 3 * Minute - 12 * Second);
    script.processes[200] = StartedAt(now - 120 * Minute);
    script.processes[300] = StartedAt(now - 120 * Minute, 0);
    script.processes[500] = StartedAt(now - 61 * Second);
    script.processes[600] = StartedAt(now - 5 * Second);
    script.processes[700] = StartedAt(now - 10 * Minute);
    script.processes[800] = StartedAt(now - 10 * Minute + Second);
    script.processes[900] = StartedAt(now + 2 * Second);
    script.processes[1000] = StartedAt(now - 120 * Minute);
    script.processes[1000].times = FakeOutcome{true, ERROR_ACCESS_DENIED};
    script.processes[1100] = StartedAt(now - 1 * Minute);
}

// The calls to one function, without the output count, sorted: the pool's
// workers make them in any order.
std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (call.rfind(name + "(", 0) == 0) {
            found.push_back(call.substr(0, call.rfind(" @")));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string OpenOf(DWORD processId)
{
    return "OpenProcess(4096, 0, " + std::to_string(processId) + ")";
}

struct UptimeCase
{
    const char* name;
    friend void PrintTo(const UptimeCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    int code;
    std::string first; // the first line, up to and without " | time="
    std::string then;  // a line of the long output, whole, or ""
    std::vector<std::string> opened; // the OpenProcess calls, sorted
};

class MinUptime : public testing::TestWithParam<UptimeCase>
{
protected:
    void SetUp() override
    {
        ResetFake();
        Computer(Script());
    }
    void TearDown() override { JoinFakeThreads(); }
};

TEST_P(MinUptime, WarnsOfARestart)
{
    const UptimeCase& row = GetParam();
    const Answered answered = Ask(row.arguments);
    EXPECT_EQ(answered.code, row.code) << answered.text;
    const std::string first = answered.text.substr(0, answered.text.find('\n'));
    EXPECT_EQ(first.substr(0, first.find(" | time=")), row.first) << answered.text;
    if (!row.then.empty()) {
        EXPECT_NE(answered.text.find("\n" + row.then + "\n"), std::string::npos) << answered.text;
    }
    EXPECT_EQ(CallsOf(answered.calls, "OpenProcess"), row.opened);
}

constexpr char Stamp[] = "2000/05/04 09:03:07:";

std::string One(const char* level, const std::string& rest)
{
    return std::string(level) + " - " + Stamp + rest;
}

INSTANTIATE_TEST_SUITE_P(
    Check, MinUptime,
    testing::Values(
        UptimeCase{"YoungIsWarningAndSaysWhenItStarted",
                   {"--min-uptime", "10", "", "Print Spooler"},
                   PluginWarning,
                   One("WARNING", "\".Print Spooler\" is active. (Spooler: running, its process 100 "
                                  "started 3 min 12 s ago, under --min-uptime 10)"),
                   "",
                   {OpenOf(100)}},
        UptimeCase{"OldIsOkAndSaysNoMore", {"--min-uptime", "10", "", "Windows Time"}, PluginOk,
                   One("OK", "\".Windows Time\" is active. (W32Time)"), "", {OpenOf(200)}},
        UptimeCase{"ExactlyMinutesOldIsOld", {"--min-uptime", "10", "", "Exactly Ten"}, PluginOk,
                   One("OK", "\".Exactly Ten\" is active. (Exact)"), "", {OpenOf(700)}},
        UptimeCase{"ASecondShortIsYoung", {"--min-uptime=10", "", "Almost Ten"}, PluginWarning,
                   One("WARNING", "\".Almost Ten\" is active. (Almost: running, its process 800 "
                                  "started 9 min 59 s ago, under --min-uptime 10)"),
                   "", {OpenOf(800)}},
        UptimeCase{"StartedSinceTheCheckBeganIsNoAgeAtAll",
                   {"--min-uptime", "1", "", "Started Since"}, PluginWarning,
                   One("WARNING", "\".Started Since\" is active. (Since: running, its process 900 "
                                  "started 0 min 0 s ago, under --min-uptime 1)"),
                   "", {OpenOf(900)}},
        // A right lacking: the service runs, but whether it restarted is
        // not known.
        UptimeCase{"CannotOpenItsProcessIsUnknown", {"--min-uptime", "10", "", "Locked Down"},
                   PluginUnknown,
                   One("UNKNOWN", "\".Locked Down\" is active. (Locked: running, when its process "
                                  "started cannot be read: OpenProcess error 5)"),
                   "", {OpenOf(300)}},
        UptimeCase{"CannotReadItsTimesIsUnknown", {"--min-uptime", "10", "", "Times Refused"},
                   PluginUnknown,
                   One("UNKNOWN", "\".Times Refused\" is active. (Times: running, when its process "
                                  "started cannot be read: GetProcessTimes error 5)"),
                   "", {OpenOf(1000)}},
        // Running when its state was read, no process of that id when it
        // was opened: it stopped or was restarted in between.
        UptimeCase{"ItsProcessGoneIsARestart", {"--min-uptime", "10", "", "Gone Away"},
                   PluginWarning,
                   One("WARNING", "\".Gone Away\" is active. (Gone: running, its process 400 had "
                                  "ended when its start was read: stopped or restarted since)"),
                   "", {OpenOf(400)}},
        UptimeCase{"NoProcessGivenIsUnknown", {"--min-uptime", "10", "", "No Process"},
                   PluginUnknown,
                   One("UNKNOWN", "\".No Process\" is active. (NoPid: running, when its process "
                                  "started cannot be read: the service manager gave no process)"),
                   "", {}},
        // Another computer's processes cannot be opened from here: none is.
        UptimeCase{"AnotherComputerIsUnknownAndOpensNothing",
                   {"--min-uptime", "10", "SRV02", "Print Spooler"}, PluginUnknown,
                   One("UNKNOWN", "\"SRV02.Print Spooler\" is active. (Spooler: running, when its "
                                  "process started cannot be read on another computer "
                                  "(--min-uptime))"),
                   "", {}},
        UptimeCase{"ThisComputerByItsOwnNameIsRead",
                   {"--min-uptime", "10", "srv01.example.org", "Print Spooler"}, PluginWarning,
                   One("WARNING", "\"srv01.example.org.Print Spooler\" is active. (Spooler: "
                                  "running, its process 100 started 3 min 12 s ago, under "
                                  "--min-uptime 10)"),
                   "", {OpenOf(100)}},
        // One process, one start: both services restarted with it.
        UptimeCase{"ServicesSharingAProcessShareItsStart",
                   {"--min-uptime", "10", "", "Shared A", "Shared B", "Windows Time"},
                   PluginWarning,
                   "WARNING - 2 of 3 services warning: \"Shared A\", \"Shared B\"",
                   "WARNING: \".Shared A\" is active. (ShareA: running, its process 500 started 1 min "
                   "1 s ago, under --min-uptime 10)\n"
                   "WARNING: \".Shared B\" is active. (ShareB: running, its process 500 started 1 min "
                   "1 s ago, under --min-uptime 10)",
                   {OpenOf(200), OpenOf(500), OpenOf(500)}},
        UptimeCase{"SharedAndOldAgainstAShorterMinimum",
                   {"--min-uptime", "1", "", "Shared A", "Shared B"}, PluginOk,
                   "OK - 2 of 2 services running", "OK: \".Shared A\" is active. (ShareA)",
                   {OpenOf(500), OpenOf(500)}},
        // What does not run has no process to read: its state's level.
        UptimeCase{"StoppedIsCriticalAndOpensNothing", {"--min-uptime", "10", "", "Telnet"},
                   PluginCritical,
                   One("CRITICAL", "\".Telnet\" is not active. (stopped, exit code 0)"), "", {}},
        UptimeCase{"PausedIsItsStatesLevelAndOpensNothing",
                   {"--min-uptime", "10", "", "Paused One"}, PluginWarning,
                   One("WARNING", "\".Paused One\" is not active. (Paused: paused)"), "", {}},
        // Listed services: the listing's process id, no open of the service.
        UptimeCase{"IncludeReadsTheListingsProcess",
                   {"--min-uptime", "10", "-i", "Print*", "-i", "Windows*", "-i", "Telnet", ""},
                   PluginCritical,
                   "CRITICAL - 1 of 3 services critical: \"Telnet\". 1 warning: \"Print Spooler\"",
                   "WARNING: \".Print Spooler\" is active. (Spooler: running, its process 100 started "
                   "3 min 12 s ago, under --min-uptime 10)",
                   {OpenOf(100), OpenOf(200)}},
        // --automatic: a young manual service is not in the set, and an old
        // automatic one needs no start type.
        UptimeCase{"AutomaticWarnsOfTheYoungAutomaticOnesAlone",
                   {"-a", "--min-uptime", "10", "-x", "Shared*", "-x", "Locked*", "-x", "Times*",
                    "-x", "Gone*", "-x", "No Process", "-x", "Telnet", "-x", "Paused*", ""},
                   PluginWarning,
                   "WARNING - 3 automatic services warning: \"Print Spooler\", \"Almost Ten\", "
                   "\"Started Since\"",
                   "WARNING: \".Almost Ten\" is active. (Almost: running, its process 800 started 9 "
                   "min 59 s ago, under --min-uptime 10)",
                   {OpenOf(100), OpenOf(200), OpenOf(600), OpenOf(700), OpenOf(800), OpenOf(900)}},
        UptimeCase{"AutomaticOnAnotherComputerIsUnknownForEveryRunningOne",
                   {"-a", "--min-uptime", "10", "-i", "Print*", "-i", "Telnet", "SRV02"},
                   PluginCritical,
                   "CRITICAL - 1 automatic service critical: \"Telnet\". 1 unknown: \"Print "
                   "Spooler\"",
                   "UNKNOWN: \"SRV02.Print Spooler\" is active. (Spooler: running, when its "
                   "process started cannot be read on another computer (--min-uptime))",
                   {}},
        // It adds a WARNING: a worse level stays.
        UptimeCase{"AWorseLevelStays",
                   {"--min-uptime", "10", "--state", "running=critical", "", "Print Spooler"},
                   PluginCritical,
                   One("CRITICAL", "\".Print Spooler\" is active. (Spooler: running, its process 100 "
                                   "started 3 min 12 s ago, under --min-uptime 10)"),
                   "", {OpenOf(100)}}),
    RowName<UptimeCase>);

// A named service's process id comes with its state, in the one call that
// reads it, and with the right that reads a state; without --min-uptime
// nothing changes.
TEST(MinUptimeReads, ANameReadsItsProcessWithItsState)
{
    ResetFake();
    Computer(Script());
    const Answered with = Ask({"--min-uptime", "10", "", "Print Spooler"});
    EXPECT_EQ(CallsOf(with.calls, "QueryServiceStatusEx"),
              std::vector<std::string>{"QueryServiceStatusEx(service 0, 0)"});
    EXPECT_EQ(CallsOf(with.calls, "QueryServiceStatus"), std::vector<std::string>{});
    EXPECT_EQ(CallsOf(with.calls, "OpenServiceW"),
              std::vector<std::string>{"OpenServiceW(manager, \"Spooler\", 4)"});
    JoinFakeThreads();
    ResetFake();
    Computer(Script());
    const Answered without = Ask({"", "Print Spooler"});
    EXPECT_EQ(CallsOf(without.calls, "QueryServiceStatusEx"), std::vector<std::string>{});
    EXPECT_EQ(CallsOf(without.calls, "OpenProcess"), std::vector<std::string>{});
    EXPECT_EQ(CallsOf(without.calls, "GetSystemTimeAsFileTime"), std::vector<std::string>{});
    JoinFakeThreads();
}

// --automatic reads a running service's start type only where its process
// is not known to be old: the young, and the one whose start is not known.
TEST(MinUptimeReads, AutomaticOpensOnlyTheServicesNotKnownToBeOld)
{
    ResetFake();
    Computer(Script());
    const Answered answered = Ask({"-a", "--min-uptime", "10", ""});
    std::vector<std::string> opened;
    for (const std::string& call : CallsOf(answered.calls, "OpenServiceW")) {
        opened.push_back(call.substr(call.find('"')));
    }
    // Not W32Time, Exact nor Paused One (not running, but its configuration
    // is read as any service's not running under --automatic).
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "\"Almost\", 1)", "\"Gone\", 1)", "\"Locked\", 1)", "\"Manual\", 1)",
                          "\"NoPid\", 1)", "\"Paused\", 1)", "\"ShareA\", 1)", "\"ShareB\", 1)",
                          "\"Since\", 1)", "\"Spooler\", 1)", "\"Telnet\", 1)", "\"Times\", 1)"}));
    // Telnet is stopped; the young manual one is not in the set.
    EXPECT_EQ(answered.code, PluginCritical) << answered.text;
    EXPECT_NE(answered.text.find("all_running=12 automatic_not_running=2 ignored=0 excluded=0 "
                                 "unknown=3 missing=0"),
              std::string::npos)
        << answered.text;
    EXPECT_EQ(answered.text.find("Manual One"), std::string::npos) << answered.text;
    JoinFakeThreads();
}

// A timeout while a process is being read names that read.
TEST(MinUptimeReads, ATimeoutNamesTheProcessBeingRead)
{
    ResetFake();
    Computer(Script());
    CheckContext& check = Begin(Hold({"--min-uptime", "10", "", "Windows Time", "Print Spooler"}), 1);
    std::string answer;
    Script().onCall = [&](const std::string& call) {
        if (answer.empty() && call == OpenOf(100)) {
            answer = ReplyToTimeout(JudgeCheck(check, 0.001)).text;
        }
    };
    RunCheck(check);
    JoinFakeThreads();
    EXPECT_EQ(answer.substr(0, answer.find(" | ")),
              "UNKNOWN - timed out after 8 s reading when the process of \"Print Spooler\" on "
              "this computer started, read before it: 1 of 2 services");
}

} // namespace
