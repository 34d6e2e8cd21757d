// check_brindlepost.exe's check and answer, made through the fake platform's
// wide side: what it asks the service manager, with which rights, and what
// the agent reads back.
#include "check/Answer.h"
#include "check/Check.h"
#include "check/Read.h"
#include "check/Text.h"
#include "check/ThisComputer.h"
#include "tests/RowName.h"
#include "tests/check/Asked.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Stands in the one-line answers, after the state, and not in the summaries for several names. It
// comes from Script().localTime, which Ask hands to the reply, so a change to the fake's local
// time breaks each row that uses it.
constexpr char Stamp[] = "2000/05/04 09:03:07:";
// The fake's performance counter moves on 1 ms between the check's start
// and the reading of its findings.
constexpr char Time[] = " | time=0.001s";

// Makes one scripted call fail with the given code. Where it is assigned decides how far the
// failure reaches: on openManagerW it stops the whole check, on services[i].open just that one
// service.
FakeOutcome FailsWith(DWORD error)
{
    return FakeOutcome{true, error};
}

// The calls of one kind, without the output count the fake logs after each,
// in the order of their texts: the workers make them in any order, each on
// a connection of its own ("manager 2"), shown here as the one "manager".
std::vector<std::string> CallsTo(const std::vector<std::string>& calls, const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        // The added parenthesis makes the name match whole: asking for "QueryServiceConfig" does
        // not return the calls to QueryServiceConfigW. Searching backwards from position 0 tests
        // the start of the text alone, so a service name that happens to contain a call's name is
        // no match.
        if (call.rfind(name + "(", 0) == 0) {
            // Cuts at the last " @", so one inside an argument survives. Without any, rfind gives
            // npos and the call is kept whole.
            std::string shown = call.substr(0, call.rfind(" @"));
            // The space in the pattern means a numbered connection. In OpenServiceW(manager 2,
            // "Spooler", 4) the parenthesis is at 12 and the comma at 22, so the 9 characters of
            // "manager 2" give way to "manager". A "(service 2)" is left alone, since its number
            // tells a test which service was meant.
            const std::size_t at = shown.find("(manager ");
            if (at != std::string::npos) {
                const std::size_t end = shown.find_first_of(",)", at + 1);
                shown.replace(at + 1, end - at - 1, "manager");
            }
            found.push_back(shown);
        }
    }
    // Sorted after the connection's number is gone, so that number cannot sway the order. Equal
    // calls all stay, which lets a test see that a call was made twice.
    std::sort(found.begin(), found.end());
    return found;
}

// The fake's clock stands still, so the pool adds no connection: the calls
// come in the order a test follows. The pool's own tests make calls slow.
class CheckTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears what an earlier test scripted and logged; the fake's state is shared by the whole
        // program, so without this a test would depend on the ones before it.
        ResetFake();
        // Rows and tests reach these by position: 0 is Spooler, 1 is LanmanServer, 2 is Telnet.
        // The fake also logs a service by its position, as in "service 2" for Telnet. Add new
        // services at the end, or those rows change another service than the one they name. Left
        // to its defaults, Service makes a running automatic service.
        Script().services = {Service("Spooler", "Print Spooler"),
                             Service("LanmanServer", "Server"),
                             Service("Telnet", "Telnet", SERVICE_STOPPED, SERVICE_DISABLED)};
    }
};

// ---------------------------------------------------------------------------
// One name: the command's own line after the state, and the time.

struct OneNameCase
{
    const char* name;
    // googletest finds this through the argument's type and prints the row's name when a test
    // fails; without it the row would appear as a dump of its bytes.
    friend void PrintTo(const OneNameCase& row, std::ostream* out) { *out << row.name; }
    // A plain function pointer, so a row's lambda cannot capture anything. It runs after SetUp and
    // before the check, and changes the fixture's services in place.
    void (*script)(FakeScript&);
    // Options first, then the computer, then the names. Hold puts the program's name in front, so
    // a row leaves it out. An empty computer means this one and shows as a bare dot before the
    // service's name.
    std::vector<std::string> arguments;
    int code;
    std::string answer; // after "STATE - " and the timestamp, before the time
};

// The parameter comes in through WithParamInterface rather than through the fixture, so that plain
// TEST_F tests and the parameterized ones can share CheckTest and its services.
class OneName : public CheckTest, public testing::WithParamInterface<OneNameCase>
{
};

TEST_P(OneName, IsTheCommandsLineInTheAgentsConvention)
{
    GetParam().script(Script());
    const Answered answered = Ask(GetParam().arguments);
    // The plugin's exit codes run from 0 to 3 in this order and so serve as the index; a row with
    // another code would read past the array. The row's code picks the word, not the answer's, so
    // an answer whose text and code disagree fails here.
    const char* const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    const char* state = states[GetParam().code];
    EXPECT_EQ(answered.code, GetParam().code);
    EXPECT_EQ(answered.text,
              std::string(state) + " - " + Stamp + GetParam().answer + Time + "\n");
}

// For rows that take the fixture as it is. The tests call the row's script without asking whether
// there is one, so a null pointer in its place would crash.
void AsScripted(FakeScript& /*script*/) {}

// Takes any number, not just the platform's named states, so that a row can set one outside their
// range, such as 8.
void SpoolerIn(FakeScript& script, DWORD state)
{
    script.services[0].state = state;
}

// The key name follows in parentheses when the service was found by a display name that differs
// from it: "Print Spooler" shows "(Spooler)", while asking for "Spooler" shows nothing more. The
// name appears as the caller spelt it, in whatever case. A state of 8 reads as running. The last
// argument gives each test its name, and googletest refuses duplicates and anything but ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Check, OneName,
    testing::Values(
        OneNameCase{"RunningIsOk", AsScripted, {"SRV01", "Print Spooler"}, PluginOk,
                    "\"SRV01.Print Spooler\" is active. (Spooler)"},
        OneNameCase{"StoppedIsCritical", [](FakeScript& s) { SpoolerIn(s, SERVICE_STOPPED); },
                    {"SRV01", "Print Spooler"}, PluginCritical,
                    "\"SRV01.Print Spooler\" is not active. (Spooler: stopped, exit code 0)"},
        OneNameCase{"StartPendingIsWarning",
                    [](FakeScript& s) { SpoolerIn(s, SERVICE_START_PENDING); },
                    {"SRV01", "Print Spooler"}, PluginWarning,
                    "\"SRV01.Print Spooler\" is not active. (Spooler: start pending)"},
        OneNameCase{"PausedIsWarning", [](FakeScript& s) { SpoolerIn(s, SERVICE_PAUSED); },
                    {"SRV01", "Print Spooler"}, PluginWarning,
                    "\"SRV01.Print Spooler\" is not active. (Spooler: paused)"},
        OneNameCase{"StateOutsideTheRangeIsOk", [](FakeScript& s) { SpoolerIn(s, 8); },
                    {"SRV01", "Print Spooler"}, PluginOk, "\"SRV01.Print Spooler\" is active. (Spooler)"},
        OneNameCase{"DisplayNameInAnyCase", AsScripted, {"SRV01", "PRINT spooler"}, PluginOk,
                    "\"SRV01.PRINT spooler\" is active. (Spooler)"},
        OneNameCase{"KeyNameWhereNoDisplayNameMatches", AsScripted, {"", "Spooler"}, PluginOk,
                    "\".Spooler\" is active."},
        OneNameCase{"KeyNameOfAServiceWithoutADisplayName",
                    [](FakeScript& s) {
                        // No display name can match this one, so it is found by its key name, and
                        // in any case: the row asks for "unnamed". With the key name already shown
                        // there is nothing to add in parentheses but the state.
                        s.services.push_back(Service("Unnamed", "", SERVICE_STOPPED));
                        s.services.back().noDisplayName = true;
                    },
                    {"", "unnamed"}, PluginCritical, "\".unnamed\" is not active. (stopped, exit code 0)"},
        OneNameCase{"NeitherIsTheLookupsOwnAnswer", AsScripted, {"", "No Such"}, PluginUnknown,
                    "GetServiceKeyName(The specified service does not exist(1060)) for \".No Such\""},
        OneNameCase{"NeitherAndNoKeyCouldBeSoNamed", AsScripted, {"", "No\\Such"}, PluginUnknown,
                    "GetServiceKeyName(The specified service does not exist(1060)) for "
                    "\".No\\Such\""},
        OneNameCase{"ManagerRefusedIsTheManagersDenial",
                    [](FakeScript& s) { s.openManagerW = FailsWith(ERROR_ACCESS_DENIED); },
                    {"SRV01", "Print Spooler"}, PluginUnknown,
                    "OpenSCManager Error(The requested access was denied(5))"},
        OneNameCase{"ServiceRefusedIsTheServicesDenial",
                    [](FakeScript& s) { s.services[0].open = FailsWith(ERROR_ACCESS_DENIED); },
                    {"SRV01", "Print Spooler"}, PluginUnknown,
                    "OpenService Error(The specified service control manager database handle "
                    "does not have access to the service(5))"},
        OneNameCase{"KeyNameRefusedIsTheServicesDenialNotNotFound",
                    [](FakeScript& s) { s.services[0].open = FailsWith(ERROR_ACCESS_DENIED); },
                    {"SRV01", "Spooler"}, PluginUnknown,
                    "OpenService Error(The specified service control manager database handle "
                    "does not have access to the service(5))"},
        OneNameCase{"LookupRefused",
                    [](FakeScript& s) { s.findName = FailsWith(ERROR_ACCESS_DENIED); },
                    {"SRV01", "Print Spooler"}, PluginUnknown,
                    "GetServiceKeyName(The specified service control manager database handle "
                    "does not have access to the service(5))"},
        OneNameCase{"QueryFailed",
                    [](FakeScript& s) { s.services[0].query = FailsWith(ERROR_INVALID_HANDLE); },
                    {"SRV01", "Print Spooler"}, PluginUnknown,
                    "OpenService Error(The specified handle is invalid(6))"},
        OneNameCase{"UnknownCodeGetsTheSystemsWords",
                    [](FakeScript& s) {
                        // The plugin has no words of its own for this code, so the answer gives
                        // the number and then the system's message. The line end that closes the
                        // message is dropped, or the answer would break before its performance
                        // data.
                        s.openManagerW = FailsWith(RPC_S_SERVER_UNAVAILABLE);
                        s.messages[RPC_S_SERVER_UNAVAILABLE] = "The RPC server is unavailable.\r\n";
                    },
                    {"SRV02", "Print Spooler"}, PluginUnknown,
                    "OpenSCManager Error(Unknown Error(1722)): The RPC server is unavailable."},
        OneNameCase{"UnknownCodeWithoutWords",
                    [](FakeScript& s) { s.openManagerW = FailsWith(53); },
                    {"SRV02", "Print Spooler"}, PluginUnknown,
                    "OpenSCManager Error(Unknown Error(53))"},
        OneNameCase{"SystemsWordsOnOneLine",
                    [](FakeScript& s) {
                        // The code is printed as a signed 32-bit number: 0x80000005 is 2147483653,
                        // less 4294967296 gives -2147483643. In the message each inner carriage
                        // return and line feed becomes a space, hence the two spaces, and "|"
                        // becomes "/", since a pipe is what starts the performance data.
                        s.services[0].query = FailsWith(0x80000005);
                        s.messages[0x80000005] = "Line one.\r\nLine | two.\r\n";
                    },
                    {"SRV01", "Print Spooler"}, PluginUnknown,
                    "OpenService Error(Unknown Error(-2147483643)): Line one.  Line / two."},
        OneNameCase{"ExpectedStoppedAndStoppedIsOkWithItsStartType", AsScripted,
                    {"-e", "stopped", "", "Telnet"}, PluginOk,
                    "\".Telnet\" is not active. (stopped, exit code 0, start type disabled)"},
        OneNameCase{"ExpectedStoppedShowsTheStartTypeOfALongConfiguration",
                    [](FakeScript& s) { s.services[2].binaryPath = Wide(std::string(4500, 'p')); },
                    {"-e", "stopped", "", "Telnet"}, PluginOk,
                    "\".Telnet\" is not active. (stopped, exit code 0, start type disabled)"},
        OneNameCase{"ExpectedStoppedAndRunningIsCritical", AsScripted,
                    {"-e", "stopped", "", "Print Spooler"}, PluginCritical,
                    "\".Print Spooler\" is active. (Spooler: running)"},
        OneNameCase{"PipeLineEndAndPercentInANameAreShownNotObeyed",
                    [](FakeScript& s) {
                        // The name is found with its real characters and altered only when shown:
                        // the pipe becomes "/", the line end a visible three-byte symbol, and "%s"
                        // stays as it is, so the name does not serve as a format string. The
                        // expected text is split after \x8A because the C that follows is a
                        // hexadecimal digit and would be read as part of the escape.
                        s.services.push_back(Service("Odd", "A|B\nC %s", SERVICE_STOPPED));
                    },
                    {"SRV01", "A|B\nC %s"}, PluginCritical,
                    "\"SRV01.A/B\xE2\x90\x8A" "C %s\" is not active. (Odd: stopped, exit code 0)"}),
    RowName<OneNameCase>);

// A display name wins over a key name that matches too.
TEST_F(CheckTest, ADisplayNameWinsOverAKeyName)
{
    // Two services now answer to "Server": LanmanServer, running, by its display name, and this
    // stopped one by its key. Had the key name won, the result would be CRITICAL, so the code
    // alone tells which was taken, and the opened service confirms it.
    Script().services.push_back(Service("Server", "Spare", SERVICE_STOPPED));
    const Answered answered = Ask({"", "Server"});
    EXPECT_EQ(answered.code, PluginOk) << answered.text;
    EXPECT_EQ(CallsTo(answered.calls, "OpenServiceW"),
              std::vector<std::string>{"OpenServiceW(manager, \"LanmanServer\", 4)"});
}

// The first line, its performance data included, fits in what NRPE v2
// passes on (1,024 bytes with its NUL): a name far longer than any real
// one is shortened there, its cut marked, and the time still follows.
TEST_F(CheckTest, ALongNameIsShortenedOnTheFirstLine)
{
    // The cut leaves 100 characters inside the quotes: the 6 of "SRV01.", 93 of the name, and the
    // ellipsis that marks the cut, which takes three bytes in UTF-8. The computer's name counts
    // toward that length.
    const std::string name(32000, 'n');
    Script().services.push_back(Service("Long", name, SERVICE_STOPPED));
    const Answered answered = Ask({"SRV01", name});
    EXPECT_EQ(answered.code, PluginCritical);
    EXPECT_LE(answered.text.size(), 1023U);
    EXPECT_EQ(answered.text, std::string("CRITICAL - ") + Stamp + "\"SRV01." +
                                 std::string(93, 'n') + "\xE2\x80\xA6\" is not active. (Long: "
                                 "stopped, exit code 0)" + Time + "\n");
}

// Rows whose summary would burst the first line if the names were shown whole: a few long ones,
// many long ones, and many at two levels at once.
struct FirstLineCase
{
    const char* name;
    friend void PrintTo(const FirstLineCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    std::size_t services;   // stopped automatic services of 256-character display names
    std::string firstWords; // how the first line begins
};

class FirstLine : public CheckTest, public testing::WithParamInterface<FirstLineCase>
{
};

TEST_P(FirstLine, FitsWithItsPerformanceData)
{
    // The fixture's own services go, so that the counts in the rows are exactly the ones made
    // here.
    Script().services.clear();
    for (std::size_t i = 0; i < GetParam().services; ++i) {
        const std::string number = std::to_string(i);
        // The x's even out the number's width: "HL", the number, 250 d's and the filling make 258
        // characters whether the number has one digit or three. A number of more than 6 digits
        // would make the unsigned subtraction wrap. Each key is the short "HL" and number, which
        // the long output is searched for below.
        Script().services.push_back(Service("HL" + number,
                                            "HL" + number + std::string(250, 'd') +
                                                std::string(6 - number.size(), 'x'),
                                            SERVICE_STOPPED, SERVICE_AUTO_START));
    }
    const Answered answered = Ask(GetParam().arguments);
    // Takes the line end along, as it counts toward the limit too. An answer without any line end
    // gives npos, plus one is 0, and so an empty first line, which then fails the check of its
    // first words.
    const std::string first = answered.text.substr(0, answered.text.find('\n') + 1);
    EXPECT_LE(first.size(), 1023U) << first;
    EXPECT_EQ(first.rfind(GetParam().firstWords, 0), 0U) << first;
    EXPECT_NE(first.find(" | time="), std::string::npos) << first;
    // The last word of the line must be the last counter. It shows that the names gave way, not
    // the performance data: a line cut at its end would stop in the middle of the counters.
    EXPECT_EQ(first.substr(first.rfind(' ') + 1).rfind("missing=", 0), 0U) << first;
    // The long output names every one of them whole.
    for (std::size_t i = 0; i < GetParam().services; ++i) {
        // The opening parenthesis and the colon make the key match whole, so that "(HL1: stopped"
        // is not satisfied by HL10 or HL100.
        EXPECT_NE(answered.text.find("(HL" + std::to_string(i) + ": stopped"), std::string::npos);
    }
}

// In the last row the 30 matches of the pattern are at WARNING and two more names are no services.
// WARNING outranks their UNKNOWN, and the two are left out of "30 of 30", as that total counts the
// services found.
INSTANTIATE_TEST_SUITE_P(
    Check, FirstLine,
    testing::Values(
        FirstLineCase{"SixLongNamesIncluded", {"-i", "HL*", ""}, 6,
                      "CRITICAL - 6 of 6 services critical: \"HL0"},
        FirstLineCase{"ManyLongNamesAutomatic", {"-a", ""}, 300,
                      "CRITICAL - 300 automatic services critical: \"HL"},
        FirstLineCase{"ManyNamedAtTwoLevels",
                      {"--state", "stopped=warning", "-i", "HL*", "", "Nope1", "Nope2"}, 30,
                      "WARNING - 30 of 30 services warning: \"HL"}),
    RowName<FirstLineCase>);

// ---------------------------------------------------------------------------
// Several names: a summary, the counts, then a line each, the worst first.

struct SeveralCase
{
    const char* name;
    friend void PrintTo(const SeveralCase& row, std::ostream* out) { *out << row.name; }
    // Runs on the fixture's services as in the rows for one name, before the check starts.
    void (*script)(FakeScript&);
    // The computer and at least two names: it is the second name that turns the one-line answer
    // into a summary with counts.
    std::vector<std::string> arguments;
    int code;
    std::string answer; // the whole text, "|" and all
};

class SeveralNames : public CheckTest, public testing::WithParamInterface<SeveralCase>
{
};

TEST_P(SeveralNames, SumUpFirstAndListTheWorstFirst)
{
    GetParam().script(Script());
    const Answered answered = Ask(GetParam().arguments);
    EXPECT_EQ(answered.code, GetParam().code);
    // The text is compared whole, so the order of the lines is part of what is tested, as are the
    // counters that stay at 0.
    EXPECT_EQ(answered.text, GetParam().answer);
}

// Within a level the lines keep the order of the arguments: "OneStopped" asks for Server, Telnet,
// Spooler, and after Telnet's CRITICAL come Server and Spooler. That row also gives the running
// Spooler an exit code of 1067, which must not show, since an exit code speaks of a service that
// has stopped. A connection that fails leaves nothing to count, so even two names get one line
// with no counters.
INSTANTIATE_TEST_SUITE_P(
    Check, SeveralNames,
    testing::Values(
        SeveralCase{"AllRunning", AsScripted, {"SRV01", "Print Spooler", "Server"}, PluginOk,
                    "OK - 2 of 2 services running | time=0.001s running=2 not_running=0 "
                    "ignored=0 excluded=0 unknown=0 missing=0\n"
                    "OK: \"SRV01.Print Spooler\" is active. (Spooler)\n"
                    "OK: \"SRV01.Server\" is active. (LanmanServer)\n"},
        SeveralCase{"OneStopped", [](FakeScript& s) { s.services[0].exitCode = 1067; },
                    {"SRV01", "Server", "Telnet", "Spooler"}, PluginCritical,
                    "CRITICAL - 1 of 3 services critical: \"Telnet\" | time=0.001s running=2 "
                    "not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                    "CRITICAL: \"SRV01.Telnet\" is not active. (stopped, exit code 0)\n"
                    "OK: \"SRV01.Server\" is active. (LanmanServer)\n"
                    "OK: \"SRV01.Spooler\" is active.\n"},
        SeveralCase{"OneUnknown", AsScripted, {"", "No Such", "Server"}, PluginUnknown,
                    "UNKNOWN - 1 missing: \"No Such\" | time=0.001s "
                    "running=1 not_running=0 ignored=0 excluded=0 unknown=0 missing=1\n"
                    "UNKNOWN: \".No Such\": GetServiceKeyName(The specified service does not "
                    "exist(1060))\n"
                    "OK: \".Server\" is active. (LanmanServer)\n"},
        SeveralCase{"StoppedOutranksUnknown",
                    [](FakeScript& s) {
                        // ERROR_SERVICE_SPECIFIC_ERROR says that the real code is in the second
                        // field, so the answer shows the 42 and calls it service-specific. A
                        // stopped service has exit code 0 here unless a row sets one, as the other
                        // rows show.
                        s.services[0].state = SERVICE_STOPPED;
                        s.services[0].exitCode = ERROR_SERVICE_SPECIFIC_ERROR;
                        s.services[0].specificExitCode = 42;
                    },
                    {"", "No Such", "Server", "Print Spooler"}, PluginCritical,
                    "CRITICAL - 1 of 2 services critical: \"Print Spooler\". 1 missing: \"No Such\" "
                    "| time=0.001s running=1 not_running=1 ignored=0 excluded=0 unknown=0 "
                    "missing=1\n"
                    "CRITICAL: \".Print Spooler\" is not active. (Spooler: stopped, service-specific exit "
                    "code 42)\n"
                    "UNKNOWN: \".No Such\": GetServiceKeyName(The specified service does not "
                    "exist(1060))\n"
                    "OK: \".Server\" is active. (LanmanServer)\n"},
        SeveralCase{"ExpectedStopped", AsScripted, {"-e", "stopped", "", "Telnet", "Server"},
                    PluginCritical,
                    "CRITICAL - 1 of 2 services critical: \"Server\" | time=0.001s running=1 "
                    "not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                    "CRITICAL: \".Server\" is active. (LanmanServer: running)\n"
                    "OK: \".Telnet\" is not active. (stopped, exit code 0, start type disabled)\n"},
        SeveralCase{"ManagerRefusedIsOneLine",
                    [](FakeScript& s) { s.openManagerW = FailsWith(ERROR_ACCESS_DENIED); },
                    {"SRV01", "Server", "Telnet"}, PluginUnknown,
                    std::string("UNKNOWN - ") + Stamp +
                        "OpenSCManager Error(The requested access was denied(5)) | time=0.001s\n"}),
    RowName<SeveralCase>);

// The summary names five and counts the rest.
TEST_F(CheckTest, TheSummaryNamesFiveAndCountsTheRest)
{
    // The first argument is the computer, here this one; the names follow in the loop.
    std::vector<std::string> arguments = {""};
    for (char c = 'A'; c <= 'G'; ++c) {
        // Seven stopped services, keys KA to KG, shown as A to G. The summary names five, and 7
        // less 5 leaves the "2 more".
        Script().services.push_back(Service(std::string("K") + c, std::string(1, c), SERVICE_STOPPED));
        arguments.emplace_back(1, c);
    }
    const Answered answered = Ask(arguments);
    EXPECT_EQ(answered.text.substr(0, answered.text.find(" |")),
              "CRITICAL - 7 of 7 services critical: \"A\", \"B\", \"C\", \"D\", \"E\", and 2 more");
}

// ---------------------------------------------------------------------------
// The levels: each state against each expectation, by default and as
// --state and --missing set them. One name answers with the level alone.

struct LevelCase
{
    const char* name;
    friend void PrintTo(const LevelCase& row, std::ostream* out) { *out << row.name; }
    // Only the options: the test adds the computer and the name after them. One name keeps the
    // answer to a single line that starts with the level.
    std::vector<std::string> options;
    // Set on the fixture's first service, Spooler, whatever the options expect of it.
    DWORD state;
    int code;
};

class Levels : public CheckTest, public testing::WithParamInterface<LevelCase>
{
};

TEST_P(Levels, FollowTheStateTheExpectationAndTheOverrides)
{
    // Overwrites the state directly, with no exit code to go with it, because the level depends on
    // the state, the expectation and the overrides.
    Script().services[0].state = GetParam().state;
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), {"SRV01", "Print Spooler"});
    const Answered answered = Ask(arguments);
    const char* const states[] = {"OK - ", "WARNING - ", "CRITICAL - ", "UNKNOWN - "};
    EXPECT_EQ(answered.code, GetParam().code) << answered.text;
    // The separator belongs to the comparison, so that the whole word must match. Code and text
    // are checked apart, as an agent takes the one and a person reads the other.
    EXPECT_EQ(answered.text.rfind(states[GetParam().code], 0), 0U) << answered.text;
}

// For the rows that only change what is expected; those that add an override spell out their
// options, as the order of the two is what they test.
const std::vector<std::string> ExpectStopped = {"-e", "stopped"};

// With running expected, stopped is CRITICAL and paused or pending is WARNING. With stopped
// expected, running and paused are CRITICAL and the pending states WARNING. An override replaces
// the level of its one state: "paused=ok" leaves a stop pending at WARNING. Of two for the same
// state the later counts, so "stopped=ok" and then "stopped=unknown" gives UNKNOWN. In
// "--state=stopped=warning" only the first equals sign parts the option from its value.
INSTANTIATE_TEST_SUITE_P(
    Check, Levels,
    testing::Values(
        LevelCase{"RunningWhenRunningIsOk", {}, SERVICE_RUNNING, PluginOk},
        LevelCase{"StoppedWhenRunningIsCritical", {}, SERVICE_STOPPED, PluginCritical},
        LevelCase{"PausedWhenRunningIsWarning", {}, SERVICE_PAUSED, PluginWarning},
        LevelCase{"StartPendingWhenRunningIsWarning", {}, SERVICE_START_PENDING, PluginWarning},
        LevelCase{"StopPendingWhenRunningIsWarning", {}, SERVICE_STOP_PENDING, PluginWarning},
        LevelCase{"PausePendingWhenRunningIsWarning", {}, SERVICE_PAUSE_PENDING, PluginWarning},
        LevelCase{"ContinuePendingWhenRunningIsWarning", {}, SERVICE_CONTINUE_PENDING,
                  PluginWarning},
        // Only a stopped service is stopped: a paused or pending one still
        // has its process.
        LevelCase{"StoppedWhenStoppedIsOk", ExpectStopped, SERVICE_STOPPED, PluginOk},
        LevelCase{"RunningWhenStoppedIsCritical", ExpectStopped, SERVICE_RUNNING, PluginCritical},
        LevelCase{"PausedWhenStoppedIsCritical", ExpectStopped, SERVICE_PAUSED, PluginCritical},
        LevelCase{"StartPendingWhenStoppedIsWarning", ExpectStopped, SERVICE_START_PENDING,
                  PluginWarning},
        LevelCase{"StopPendingWhenStoppedIsWarning", ExpectStopped, SERVICE_STOP_PENDING, PluginWarning},
        LevelCase{"PausePendingWhenStoppedIsWarning", ExpectStopped, SERVICE_PAUSE_PENDING,
                  PluginWarning},
        LevelCase{"ContinuePendingWhenStoppedIsWarning", ExpectStopped, SERVICE_CONTINUE_PENDING,
                  PluginWarning},
        LevelCase{"StateOutsideTheDocumentedOnesReadsAsRunning", ExpectStopped, 9, PluginCritical},
        LevelCase{"PausedMadeCritical", {"--state", "paused=critical"}, SERVICE_PAUSED,
                  PluginCritical},
        LevelCase{"StartPendingMadeOk", {"-s", "start_pending=ok"}, SERVICE_START_PENDING,
                  PluginOk},
        LevelCase{"StoppedMadeWarning", {"--state=stopped=warning"}, SERVICE_STOPPED,
                  PluginWarning},
        LevelCase{"TheLastOverrideOfAStateCounts",
                  {"-s", "stopped=ok", "-s", "stopped=unknown"}, SERVICE_STOPPED, PluginUnknown},
        LevelCase{"AnOverrideLeavesTheOtherStates", {"-s", "paused=ok"}, SERVICE_STOP_PENDING,
                  PluginWarning},
        // An override is for the state expected, wherever it stands.
        LevelCase{"AnOverrideBeforeTheExpectationIsForIt",
                  {"-s", "running=warning", "-e", "stopped"}, SERVICE_RUNNING, PluginWarning},
        LevelCase{"AnOverrideOfTheOtherExpectationIsNot",
                  {"-e", "stopped", "-s", "stop_pending=ok"}, SERVICE_STOP_PENDING, PluginOk}),
    RowName<LevelCase>);

// The worst level wins, CRITICAL over WARNING over UNKNOWN, and the
// summary says which services stand at which.
TEST_F(CheckTest, TheWorstLevelWinsAndTheSummarySaysWhichIsWhere)
{
    // One name for each outcome: Print Spooler paused is WARNING, Fax stopped is CRITICAL, Server
    // runs, and "No Such" is missing.
    Script().services[0].state = SERVICE_PAUSED;
    Script().services.push_back(Service("Fax", "Fax", SERVICE_STOPPED));
    const Answered mixed = Ask({"SRV01", "Print Spooler", "No Such", "Server", "Fax"});
    // Only the worst level is given with a total, "1 of 3": the three services found. The missing
    // name is in none of the level counts and is told last, on its own.
    EXPECT_EQ(mixed.code, PluginCritical);
    EXPECT_EQ(mixed.text.substr(0, mixed.text.find(" |")),
              "CRITICAL - 1 of 3 services critical: \"Fax\". 1 warning: \"Print Spooler\". 1 "
              "missing: \"No Such\"");
    // The text looked for starts with a line end and runs over three lines, so it also proves that
    // they follow one another in the order of their levels, although the names were given in
    // another order.
    EXPECT_NE(mixed.text.find("\nCRITICAL: \"SRV01.Fax\" is not active. (stopped, exit code 0)\n"
                              "WARNING: \"SRV01.Print Spooler\" is not active. (Spooler: paused)\n"
                              "UNKNOWN: \"SRV01.No Such\": "),
              std::string::npos)
        << mixed.text;

    // Without Fax the worst is WARNING. Its code, 1, beats the 3 of UNKNOWN, so the overall level
    // cannot be had by taking the greatest code.
    const Answered warned = Ask({"SRV01", "Print Spooler", "No Such"});
    EXPECT_EQ(warned.code, PluginWarning);
    EXPECT_EQ(warned.text.substr(0, warned.text.find(" |")),
              "WARNING - 1 of 1 services warning: \"Print Spooler\". 1 missing: \"No Such\"");
}

// --missing: the level of a name that is no service; any other failure
// stays UNKNOWN.
struct MissingCase
{
    const char* name;
    friend void PrintTo(const MissingCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    int code;
};

class Missing : public CheckTest, public testing::WithParamInterface<MissingCase>
{
};

TEST_P(Missing, IsTheLevelOfANameThatIsNoService)
{
    // A service that exists but may not be opened. Its lookup succeeds and its open fails, which
    // is what sets it apart from a name that finds nothing. Rows that do not name it are not
    // touched by it.
    Script().services.push_back(Service("Locked", "Locked"));
    Script().services.back().open = FailsWith(ERROR_ACCESS_DENIED);
    const Answered answered = Ask(GetParam().arguments);
    EXPECT_EQ(answered.code, GetParam().code) << answered.text;
}

// A pattern that matches nothing counts as a missing name: with "-m warning" it brings a check
// whose one named service runs to WARNING. In the last row "No Such" is at OK by the option while
// Locked stays UNKNOWN, so the refusal decides.
INSTANTIATE_TEST_SUITE_P(
    Check, Missing,
    testing::Values(MissingCase{"UnknownByDefault", {"", "No Such"}, PluginUnknown},
                    MissingCase{"MadeOk", {"--missing", "ok", "", "No Such"}, PluginOk},
                    MissingCase{"MadeCritical", {"-m", "critical", "", "No Such", "Server"},
                                PluginCritical},
                    MissingCase{"MadeWarningForAPatternThatMatchesNothing",
                                {"-m", "warning", "-i", "Nothing*", "", "Server"}, PluginWarning},
                    MissingCase{"NotForARefusal", {"-m", "ok", "", "Locked"}, PluginUnknown},
                    MissingCase{"ARefusalOutranksAMissingNameMadeOk",
                                {"-m", "ok", "", "Locked", "No Such"}, PluginUnknown}),
    RowName<MissingCase>);

// --include: every service that matches, by key or display name, as if
// named, whatever its start type; with --automatic only the automatic ones.
TEST_F(CheckTest, IncludeChecksEveryMatchAsIfNamed)
{
    // "sql*" finds this one by its key and its display name alike, and the next only by its
    // display name, since its key starts with "MS". Their start types, manual and disabled, play
    // no part, and the pattern's case does not matter.
    Script().services.push_back(Service("SQLAgent", "SQL Server Agent", SERVICE_STOPPED,
                                        SERVICE_DEMAND_START));
    Script().services.push_back(Service("MSSQL", "SQL Server", SERVICE_RUNNING, SERVICE_DISABLED));
    // The named service comes before the matches in the summary and within its level. SQL Server
    // runs, so its line comes last.
    const Answered answered = Ask({"--include", "sql*", "SRV01", "Telnet"});
    EXPECT_EQ(answered.code, PluginCritical);
    EXPECT_EQ(answered.text,
              "CRITICAL - 2 of 3 services critical: \"Telnet\", \"SQL Server Agent\" | "
              "time=0.001s running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=0\n"
              "CRITICAL: \"SRV01.Telnet\" is not active. (stopped, exit code 0)\n"
              "CRITICAL: \"SRV01.SQL Server Agent\" is not active. (SQLAgent: stopped, exit code "
              "0)\n"
              "OK: \"SRV01.SQL Server\" is active. (MSSQL)\n");
    // The listing's state is all a service needs, named or taken by a
    // pattern: nothing is opened.
    EXPECT_EQ(CallsTo(answered.calls, "OpenSCManagerW"),
              std::vector<std::string>{"OpenSCManagerW(\"SRV01\", \"ServicesActive\", 5)"});
    // The listing needs the right to enumerate as well as to connect, 4 and 1, hence the 5 above.
    // Once it is read, even Telnet, given by name, gets its state and exit code from it.
    EXPECT_TRUE(CallsTo(answered.calls, "OpenServiceW").empty());
}

TEST_F(CheckTest, IncludeWithExcludeAndAPatternThatMatchesNothing)
{
    // "*server*" matches LanmanServer alone, and "lanman*" then takes it out. That pattern did
    // find a service, so it is not missing; it is counted under excluded. "Nothing*" found none
    // and is the one missing.
    const Answered answered =
        Ask({"-i", "*server*", "-i", "Nothing*", "-x", "lanman*", "-e", "stopped", ""});
    EXPECT_EQ(answered.code, PluginUnknown);
    EXPECT_EQ(answered.text, "UNKNOWN - 1 missing: \"Nothing*\" | time=0.001s "
                             "running=0 not_running=0 ignored=0 excluded=1 unknown=0 missing=1\n"
                             "UNKNOWN: \"Nothing*\" matches no service\n");
}

TEST_F(CheckTest, IncludeExpectingStoppedReadsTheStartTypeOfWhatDoesNotRun)
{
    // "T*" takes Telnet and "Spool*" Spooler. With stopped expected, the stopped one is fine and
    // the running one is the fault.
    const Answered answered = Ask({"-e", "stopped", "-i", "T*", "-i", "Spool*", "SRV01"});
    EXPECT_EQ(answered.code, PluginCritical);
    EXPECT_EQ(answered.text,
              "CRITICAL - 1 of 2 services critical: \"Print Spooler\" | time=0.001s running=1 "
              "not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
              "CRITICAL: \"SRV01.Print Spooler\" is active. (Spooler: running)\n"
              "OK: \"SRV01.Telnet\" is not active. (stopped, exit code 0, start type disabled)\n");
    // The listing gives no start type, so Telnet is opened for that alone, with right 1, to read
    // its configuration. Spooler runs, its start type would not be shown, and it is not opened.
    EXPECT_EQ(CallsTo(answered.calls, "OpenServiceW"),
              std::vector<std::string>{"OpenServiceW(manager, \"Telnet\", 1)"});
}

// An empty name would be looked up as a display name, which Wine lets a
// service have.
TEST_F(CheckTest, AnEmptyNameIsAMisuseAndAsksNothing)
{
    // These lists hold the program's name themselves, because they go straight to ReadArguments
    // and not through Hold. The empty name stands once alone and once after a good one: a good
    // name must not hide it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check_brindlepost.exe", "SRV01", ""},
          std::vector<std::string>{"check_brindlepost.exe", "SRV01", "Server", ""}}) {
        // One place more than there are arguments, left null, as main's own argv ends. The
        // pointers refer to strings of the list the loop runs over, which lives until the loop
        // ends.
        std::vector<const char*> argv(arguments.size() + 1, nullptr);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            argv[i] = arguments[i].c_str();
        }
        const CheckArguments read = ReadArguments(static_cast<int>(arguments.size()), argv.data());
        EXPECT_EQ(read.request, Request::Misuse);
        // Only the beginning is compared, so that the explanation after it can be reworded without
        // touching this test. Neither call gets a context, so no check can have started.
        EXPECT_EQ(std::string(ReplyToRequest(read, argv.data()).text).rfind("UNKNOWN - a service name is empty,", 0),
                  0U);
    }
}

// Past the answer's limit, whole lines are left out and counted.
TEST_F(CheckTest, LongOutputPastItsLimitEndsAtALineEndAndCountsWhatWasLeftOut)
{
    // Twenty names of some 60 KB each come to about 1.2 million bytes, past the 1,048,576 allowed,
    // so 17 lines or so fit and the rest must go.
    std::vector<std::string> arguments = {"SRV01"};
    const std::string name(60000, 'n');
    for (int i = 0; i < 20; ++i) {
        // Counting from 100 keeps each number at three digits and so the names equally long. They
        // differ only at the end, so a lookup that cut them short would mix them up.
        const std::string display = name + std::to_string(100 + i);
        Script().services.push_back(Service("K" + std::to_string(i), display, SERVICE_STOPPED));
        arguments.push_back(display);
    }
    const Answered answered = Ask(arguments);
    const std::string& text = answered.text;
    ASSERT_LT(text.size(), std::size_t{1024} * 1024);
    // Starts the search one character before the closing line end and so finds the one that ends
    // the line before the note. What follows it is the last line, whole.
    const std::size_t note = text.rfind('\n', text.size() - 2);
    ASSERT_NE(note, std::string::npos);
    const std::string lastLine = text.substr(note + 1);
    // Counts the line ends before that position, not the one at it. The summary's line end makes
    // up for the one left out, so the result is the number of service lines shown: with 17 shown,
    // the note must speak of 3.
    const std::size_t shownLines =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(note), '\n'));
    EXPECT_EQ(lastLine, std::to_string(20 - shownLines) +
                            " more lines left out: an answer holds at most 1048576 bytes\n");
    // Every line kept is whole: it ends as a stopped service's line does.
    const std::string lineEnd = "(K" + std::to_string(shownLines - 1) + ": stopped, exit code 0)";
    // The lines come in the order of the arguments, so the last one kept belongs to K and its
    // index, one less than their number: K16 where 17 are shown. A line cut in the middle would
    // not end in its closing words.
    EXPECT_EQ(text.substr(note - lineEnd.size(), lineEnd.size()), lineEnd);
}

// ---------------------------------------------------------------------------
// The rights each mode asks for, and the calls it makes.

TEST_F(CheckTest, NamedServicesAskToConnectAndToQueryTheStatusAlone)
{
    // The rights in the log are the platform's bits. On the manager, 1 is to connect; on a
    // service, 4 is to query its status. An account that is granted no more than these can still
    // run this check, and a request for more would be refused as a whole.
    const Answered answered = Ask({"SRV01", "Print Spooler", "Server"});
    EXPECT_EQ(CallsTo(answered.calls, "OpenSCManagerW"),
              std::vector<std::string>{"OpenSCManagerW(\"SRV01\", \"ServicesActive\", 1)"});
    EXPECT_EQ(CallsTo(answered.calls, "OpenServiceW"),
              (std::vector<std::string>{"OpenServiceW(manager, \"LanmanServer\", 4)",
                                        "OpenServiceW(manager, \"Spooler\", 4)"}));
    // Names without a pattern are looked up one by one: listing needs a right of its own on the
    // manager, and the start type matters only when stopped is expected.
    EXPECT_TRUE(CallsTo(answered.calls, "QueryServiceConfigW").empty());
    EXPECT_TRUE(CallsTo(answered.calls, "EnumServicesStatusExW").empty());
}

TEST_F(CheckTest, ExpectingStoppedAlsoAsksToReadTheStartTypeOfWhatDoesNotRun)
{
    // Each service is opened once, before its state is known, so both are opened with 5: 4 for the
    // status and 1 for the configuration.
    const Answered answered = Ask({"-e", "stopped", "SRV01", "Telnet", "Server"});
    EXPECT_EQ(CallsTo(answered.calls, "OpenServiceW"),
              (std::vector<std::string>{"OpenServiceW(manager, \"LanmanServer\", 5)",
                                        "OpenServiceW(manager, \"Telnet\", 5)"}));
    // Only the stopped one is then read: "service 2" is Telnet by its position in the fixture.
    // Server runs, and its right to the configuration goes unused.
    EXPECT_EQ(CallsTo(answered.calls, "QueryServiceConfigW"),
              std::vector<std::string>{"QueryServiceConfigW(service 2)"});
}

// Nothing is closed: the closes are calls the answer does not need, and one
// that hangs must not turn a known answer into a timeout or hold the
// process after it. The system closes the handles when the process ends.
TEST_F(CheckTest, NothingIsClosed)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"SRV01", "Print Spooler", "No Such", "Server"},
          std::vector<std::string>{"-e", "stopped", "SRV01", "Telnet", "Server"},
          std::vector<std::string>{"-a", "SRV01"}}) {
        // Resets the log as well as the script. Without it the second mode would also be judged by
        // the calls of the first, and "Broken" would be added again on each turn.
        SetUp(); // each mode's calls alone
        Script().services.push_back(Service("Broken", "Broken", SERVICE_STOPPED));
        const Answered answered = Ask(arguments);
        // Shows first that there were handles to close. In a run that opened nothing, the missing
        // closes would prove nothing.
        EXPECT_FALSE(CallsTo(answered.calls, "OpenServiceW").empty()) << arguments[0];
        EXPECT_TRUE(CallsTo(answered.calls, "CloseServiceHandle").empty()) << arguments[0];
    }
}

TEST_F(CheckTest, AFailedOpenOfTheManagerClosesNothing)
{
    // With no connection there is no handle for a close and nothing to look a name up with, so the
    // check must stop at once.
    Script().openManagerW = FailsWith(ERROR_ACCESS_DENIED);
    const Answered answered = Ask({"SRV01", "Server"});
    EXPECT_TRUE(CallsTo(answered.calls, "CloseServiceHandle").empty());
    EXPECT_TRUE(CallsTo(answered.calls, "GetServiceKeyNameW").empty());
}

// ---------------------------------------------------------------------------
// Every automatic service: running ones need no call, stopped ones their
// configuration, and the defaults excuse what stops by design.

class Automatic : public CheckTest
{
protected:
    void SetUp() override
    {
        // Replaces the services of CheckTest and does not call its SetUp. Two services run, one
        // automatic and one manual, which makes the all_running=2 seen in the rows. Neither of the
        // two stopped ones is automatic, so the bare fixture is OK, and what a test adds is what
        // its answer shows. The first service added gets position 4.
        ResetFake();
        Script().services = {
            Service("Spooler", "Print Spooler"),
            Service("Manual", "Runs Though Manual", SERVICE_RUNNING, SERVICE_DEMAND_START),
            Service("Idle", "Stopped And Manual", SERVICE_STOPPED, SERVICE_DEMAND_START),
            Service("Off", "Disabled", SERVICE_STOPPED, SERVICE_DISABLED)};
    }
};

struct AutomaticCase
{
    const char* name;
    friend void PrintTo(const AutomaticCase& row, std::ostream* out) { *out << row.name; }
    // Mostly adds one stopped service to the four and then changes it through services.back(), so
    // the changes must follow the push_back they belong to.
    void (*script)(FakeScript&);
    std::vector<std::string> options; // before the computer
    // Kept apart from the options because it must come last: with -a and nothing after the
    // computer, no name is given. Whether it is this computer decides if its uptime can be used.
    std::string computer;
    int code;
    std::string answer;
};

class EveryAutomatic : public Automatic, public testing::WithParamInterface<AutomaticCase>
{
};

TEST_P(EveryAutomatic, IsCheckedWithTheDefaultsSaid)
{
    GetParam().script(Script());
    // Builds -a, the row's options, then the computer.
    std::vector<std::string> arguments = {"-a"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.push_back(GetParam().computer);
    const Answered answered = Ask(arguments);
    EXPECT_EQ(answered.code, GetParam().code);
    // Compares the whole answer, so a row also fixes which services get no line: the running ones,
    // and the stopped ones that are not automatic.
    EXPECT_EQ(answered.text, GetParam().answer);
}

// Left to its default start type, which is automatic, as the rows show by counting it. The display
// name is the key with " Service" after it, so it always differs from the key, and the answer has
// to show both.
FakeService Stopped(const std::string& key, DWORD exitCode)
{
    FakeService service = Service(key, key + " Service", SERVICE_STOPPED);
    service.exitCode = exitCode;
    return service;
}

// The counts of the bare fixture. The 2 includes the manual service: running services are counted
// whatever their start type, as nothing is asked about them.
constexpr char NoCounts[] = " | time=0.001s all_running=2 automatic_not_running=0 ignored=0 excluded=0 unknown=0 missing=0\n";

// Each line in the long output is for a service that needs a word: a fault, a failure to read, or
// one that is excused, with the reason. Excused services count under ignored, not under
// automatic_not_running, and appear in the first line's parentheses. When all is well, that first
// line is the whole answer.
INSTANTIATE_TEST_SUITE_P(
    Check, EveryAutomatic,
    testing::Values(
        AutomaticCase{"AllRunning", AsScripted, {}, "SRV01", PluginOk,
                      std::string("OK - all automatic services are running") + NoCounts},
        AutomaticCase{"StoppedIsCriticalWithItsExitCode",
                      [](FakeScript& s) { s.services.push_back(Stopped("Broken", 1067)); }, {},
                      "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Broken Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.Broken Service\" is not active. (Broken: stopped, exit "
                      "code 1067)\n"},
        AutomaticCase{"StoppedWithExitCodeZeroIsCriticalToo",
                      [](FakeScript& s) { s.services.push_back(Stopped("NetStopped", 0)); }, {},
                      "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"NetStopped Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.NetStopped Service\" is not active. (NetStopped: "
                      "stopped, exit code 0)\n"},
        AutomaticCase{"TriggerStartStopsByDesign",
                      [](FakeScript& s) {
                          // An exit code of 0 would otherwise be a fault, as the row before shows.
                          // It is the trigger that makes the stop part of the design.
                          s.services.push_back(Stopped("Triggered", 0));
                          s.services.back().triggers = true;
                      },
                      {}, "SRV01", PluginOk,
                      "OK - all automatic services are running (1 stopped by design or not "
                      "started yet) | time=0.001s all_running=2 automatic_not_running=0 ignored=1 excluded=0 "
                      "unknown=0 missing=0\n"
                      "OK: \"SRV01.Triggered Service\" is not active. (Triggered: stopped, exit "
                      "code 0, trigger start: it stops by design)\n"},
        AutomaticCase{"DelayedWithinTheGraceIsNotStartedYet",
                      [](FakeScript& s) {
                          // A delayed service starts some time after the others, so shortly after
                          // a boot its being stopped is no fault. The uptime is 185,000 ms, which
                          // is 3 whole minutes and 5 seconds; the seconds are dropped in the
                          // answer. The 15 is the grace without -g.
                          s.services.push_back(Stopped("Later", 0));
                          s.services.back().delayed = true;
                          s.uptimeMilliseconds = 3ULL * 60 * 1000 + 5000;
                      },
                      {}, "", PluginOk,
                      "OK - all automatic services are running (1 stopped by design or not "
                      "started yet) | time=0.001s all_running=2 automatic_not_running=0 ignored=1 excluded=0 "
                      "unknown=0 missing=0\n"
                      "OK: \".Later Service\" is not active. (Later: stopped, exit code 0, delayed "
                      "start: not started yet, 3 of 15 minutes after the computer started)\n"},
        AutomaticCase{"DelayedAfterTheGraceIsCritical",
                      [](FakeScript& s) {
                          // Exactly 15 minutes is already past the grace: the limit itself does
                          // not belong to it. One millisecond less would still be within.
                          s.services.push_back(Stopped("Later", 0));
                          s.services.back().delayed = true;
                          s.uptimeMilliseconds = 15ULL * 60 * 1000;
                      },
                      {}, "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Later Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.Later Service\" is not active. (Later: stopped, exit "
                      "code 0, delayed start, after the boot grace)\n"},
        AutomaticCase{"AShorterGrace",
                      [](FakeScript& s) {
                          // With a grace of 2 minutes, an uptime of 3 is too long. Under the
                          // default of 15 the same service would be excused, so the row fails if
                          // the option is ignored.
                          s.services.push_back(Stopped("Later", 0));
                          s.services.back().delayed = true;
                          s.uptimeMilliseconds = 3ULL * 60 * 1000;
                      },
                      {"-g", "2"}, "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Later Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.Later Service\" is not active. (Later: stopped, exit "
                      "code 0, delayed start, after the boot grace)\n"},
        AutomaticCase{"DelayedOnTheFullyQualifiedNameGetsTheGrace",
                      [](FakeScript& s) {
                          // The computer is recognized by its full name with the closing dot, so
                          // its uptime counts. The answer shows the name as it was given, dot
                          // included, which puts two dots before the service's name.
                          s.services.push_back(Stopped("Later", 0));
                          s.services.back().delayed = true;
                          s.uptimeMilliseconds = 3ULL * 60 * 1000 + 5000;
                      },
                      {}, "SRV01.example.org.", PluginOk,
                      "OK - all automatic services are running (1 stopped by design or not "
                      "started yet) | time=0.001s all_running=2 automatic_not_running=0 ignored=1 excluded=0 "
                      "unknown=0 missing=0\n"
                      "OK: \"SRV01.example.org..Later Service\" is not active. (Later: stopped, "
                      "exit code 0, delayed start: not started yet, 3 of 15 minutes after the "
                      "computer started)\n"},
        // Another computer's uptime is not to be had from its service
        // manager: the grace cannot be applied, and the line says why.
        AutomaticCase{"DelayedOnAnotherComputerGetsNoGrace",
                      [](FakeScript& s) {
                          // One minute of uptime would be well within the grace, but it is the
                          // uptime of the computer the check runs on and says nothing about SRV02.
                          // The service is therefore judged like any other that stopped.
                          s.services.push_back(Stopped("Later", 0));
                          s.services.back().delayed = true;
                          s.uptimeMilliseconds = 60ULL * 1000;
                      },
                      {}, "SRV02", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Later Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV02.Later Service\" is not active. (Later: stopped, exit "
                      "code 0, delayed start (the grace needs the computer's uptime, which its "
                      "service manager does not give))\n"},
        AutomaticCase{"PerUserServicesAreNotCounted",
                      [](FakeScript& s) {
                          // Both types carry 0x40, the platform's bit for a per-user service. The
                          // first is the template; the second adds 0x80, an instance made for one
                          // user. Both are stopped and automatic and would be faults, yet they
                          // enter no counter: a line of their own says how many there were.
                          s.services.push_back(Stopped("OneSyncSvc", 0));
                          s.services.back().type = 0x50;
                          s.services.push_back(Stopped("OneSyncSvc_1a2b3", 0));
                          s.services.back().type = 0xE0;
                      },
                      {}, "SRV01", PluginOk,
                      "OK - all automatic services are running | time=0.001s all_running=2 "
                      "automatic_not_running=0 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "2 per-user services and their templates are not counted\n"},
        AutomaticCase{"ExcludedByKeyOrDisplayNameInAnyCase",
                      [](FakeScript& s) {
                          // The first is caught by its key in another case, the second only by its
                          // display name, since "Bits" does not end in "transfer". Both forms of
                          // the option are used, and two patterns add up rather than the later
                          // replacing the former.
                          s.services.push_back(Stopped("gupdate", 0));
                          s.services.push_back(Stopped("Bits", 0));
                          s.services.back().display = Wide("Background Transfer");
                      },
                      {"-x", "GUPDATE", "--exclude=*transfer"}, "SRV01", PluginOk,
                      "OK - all automatic services are running | time=0.001s all_running=2 "
                      "automatic_not_running=0 ignored=0 excluded=2 unknown=0 missing=0\n"},
        AutomaticCase{"NoDisplayNameIsShownAsTheKeyName",
                      [](FakeScript& s) {
                          // Sets the flag on a service that Stopped has given a display name, so
                          // the platform hands out none. The key is then shown in its place and is
                          // not repeated in parentheses.
                          s.services.push_back(Stopped("Unnamed", 1067));
                          s.services.back().noDisplayName = true;
                      },
                      {}, "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Unnamed\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.Unnamed\" is not active. (stopped, exit "
                      "code 1067)\n"},
        // Every service is matched against each pattern, running or not.
        AutomaticCase{"NoDisplayNameWithAnExclusion",
                      [](FakeScript& s) {
                          // One stopped and one running service without a display name, so that
                          // the pattern meets the missing name on both paths. The pattern fits
                          // neither key, and both are still counted: the running one makes
                          // all_running 3.
                          s.services.push_back(Stopped("Unnamed", 1067));
                          s.services.back().noDisplayName = true;
                          s.services.push_back(Service("RunsUnnamed", ""));
                          s.services.back().noDisplayName = true;
                      },
                      {"-x", "*Skipped*"}, "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"Unnamed\" | "
                      "time=0.001s all_running=3 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.Unnamed\" is not active. (stopped, exit "
                      "code 1067)\n"},
        AutomaticCase{"NoDisplayNameExcludedByItsKeyName",
                      [](FakeScript& s) {
                          // With no display name to match, the key alone must be enough for the
                          // exclusion, again in any case.
                          s.services.push_back(Stopped("Unnamed", 1067));
                          s.services.back().noDisplayName = true;
                      },
                      {"-x", "UNNAMED"}, "SRV01", PluginOk,
                      "OK - all automatic services are running | time=0.001s all_running=2 "
                      "automatic_not_running=0 ignored=0 excluded=1 unknown=0 missing=0\n"},
        // Past the documented 8 KB, as under Wine with a 4,500-character
        // binary path: asked again with the size the platform says.
        AutomaticCase{"AConfigurationPastTheFirstBufferIsReadWhole",
                      [](FakeScript& s) {
                          // The 4,500 characters take 9,000 bytes in UTF-16, more than the 8,192
                          // of the first buffer. The row fails if the check takes that first
                          // refusal for the service's answer.
                          s.services.push_back(Stopped("LongPath", 0));
                          s.services.back().binaryPath = Wide(std::string(4500, 'p'));
                      },
                      {}, "SRV01", PluginCritical,
                      "CRITICAL - 1 automatic service critical: \"LongPath Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0\n"
                      "CRITICAL: \"SRV01.LongPath Service\" is not active. (LongPath: stopped, "
                      "exit code 0)\n"},
        AutomaticCase{"TriggersPastTheFirstBufferAreReadWhole",
                      [](FakeScript& s) {
                          // The same for the triggers, here 12,288 bytes. If they were lost, the
                          // service would pass for one that stopped by itself, and the answer
                          // would be CRITICAL instead of OK.
                          s.services.push_back(Stopped("Triggered", 0));
                          s.services.back().triggers = true;
                          s.services.back().triggerBytes = 12 * 1024;
                      },
                      {}, "SRV01", PluginOk,
                      "OK - all automatic services are running (1 stopped by design or not "
                      "started yet) | time=0.001s all_running=2 automatic_not_running=0 ignored=1 excluded=0 "
                      "unknown=0 missing=0\n"
                      "OK: \"SRV01.Triggered Service\" is not active. (Triggered: stopped, exit "
                      "code 0, trigger start: it stops by design)\n"},
        // Beyond the stated bound it is the platform's code, not a loop.
        AutomaticCase{"AConfigurationPastTheBoundIsUnknown",
                      [](FakeScript& s) {
                          // A path of 140,000 bytes. The failure is reported with the platform's
                          // number, 122, which says that the buffer is too small, and has no words
                          // after it, since the fake is given none for that code. Without its
                          // configuration the service cannot be called automatic, so it counts as
                          // unknown.
                          s.services.push_back(Stopped("Huge", 0));
                          s.services.back().binaryPath = Wide(std::string(70000, 'p'));
                      },
                      {}, "SRV01", PluginUnknown,
                      "UNKNOWN - 1 service unknown: \"Huge Service\" | time=0.001s "
                      "all_running=2 automatic_not_running=0 ignored=0 excluded=0 unknown=1 missing=0\n"
                      "UNKNOWN: \"SRV01.Huge Service\": QueryServiceConfig Error(Unknown "
                      "Error(122))\n"},
        AutomaticCase{"AServiceThatCannotBeReadIsUnknown",
                      [](FakeScript& s) {
                          // The listing shows it as stopped, but its start type stays hidden, so
                          // it may or may not be a fault. UNKNOWN says so; leaving it out would
                          // pass over a possible fault in silence.
                          s.services.push_back(Stopped("Locked", 0));
                          s.services.back().open = FailsWith(ERROR_ACCESS_DENIED);
                      },
                      {}, "SRV01", PluginUnknown,
                      "UNKNOWN - 1 service unknown: \"Locked Service\" | "
                      "time=0.001s all_running=2 automatic_not_running=0 ignored=0 excluded=0 unknown=1 missing=0\n"
                      "UNKNOWN: \"SRV01.Locked Service\": OpenService Error(The specified service "
                      "control manager database handle does not have access to the service(5))\n"},
        AutomaticCase{"AConfigurationThatCannotBeReadIsUnknown",
                      [](FakeScript& s) {
                          // Here the service opens and the read after it fails, so the answer must
                          // name the call that failed, QueryServiceConfig, and not the open.
                          s.services.push_back(Stopped("Odd", 0));
                          s.services.back().config = FailsWith(ERROR_ACCESS_DENIED);
                      },
                      {}, "SRV01", PluginUnknown,
                      "UNKNOWN - 1 service unknown: \"Odd Service\" | time=0.001s "
                      "all_running=2 automatic_not_running=0 ignored=0 excluded=0 unknown=1 missing=0\n"
                      "UNKNOWN: \"SRV01.Odd Service\": QueryServiceConfig Error(The specified "
                      "service control manager database handle does not have access to the "
                      "service(5))\n"},
        AutomaticCase{"ListingRefusedIsTheManagersDenial",
                      [](FakeScript& s) { s.enumerate = FailsWith(ERROR_ACCESS_DENIED); }, {},
                      "SRV01", PluginUnknown,
                      std::string("UNKNOWN - ") + Stamp +
                          "EnumServicesStatus Error(The requested access was denied(5)) | "
                          "time=0.001s\n"}),
    RowName<AutomaticCase>);

// A check that counted no service has checked nothing: UNKNOWN, whatever
// the patterns left out.
TEST_F(Automatic, NothingLeftToCheckIsUnknown)
{
    // The first leaves everything out by a pattern. The second names two services that exist but
    // are not automatic, so -a takes neither; the patterns did match, so they are not reported as
    // missing. In both cases an OK would claim something that was not checked.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-a", "-x", "*", ""},
          std::vector<std::string>{"-a", "-i", "Idle", "-i", "Off", ""}}) {
        const Answered answered = Ask(arguments);
        EXPECT_EQ(answered.code, PluginUnknown) << answered.text;
        EXPECT_EQ(answered.text.substr(0, answered.text.find(" |")),
                  "UNKNOWN - nothing was left to check: " +
                      std::string(arguments[1] == "-x" ? "1" : "0") +
                      " excluded, 0 per-user services not counted");
    }
}

// With --automatic, --include narrows the automatic services to those that
// match, and --state sets the level of what is not running.
TEST_F(Automatic, IncludeNarrowsAndStateSetsTheLevel)
{
    // Three automatic services that do not run: two stopped, and one that is about to start.
    Script().services.push_back(Stopped("Broken", 1067));
    Script().services.push_back(Stopped("Other", 1067));
    Script().services.push_back(Service("Waking", "Waking Service", SERVICE_START_PENDING));
    // Of the automatic ones, "Other" and Spooler match no pattern. They are outside the check, not
    // excluded from it: all_running is 0 and excluded stays 0.
    const Answered narrowed = Ask({"-a", "-i", "broken*", "-i", "Wak*", "SRV01"});
    EXPECT_EQ(narrowed.code, PluginCritical);
    EXPECT_EQ(narrowed.text,
              "CRITICAL - 1 automatic service critical: \"Broken Service\". 1 warning: "
              "\"Waking Service\" | time=0.001s all_running=0 automatic_not_running=2 ignored=0 "
              "excluded=0 unknown=0 missing=0\n"
              "CRITICAL: \"SRV01.Broken Service\" is not active. (Broken: stopped, exit code "
              "1067)\n"
              "WARNING: \"SRV01.Waking Service\" is not active. (Waking: start pending)\n");

    // The first override lowers both stopped services to WARNING and the second lifts the starting
    // one to OK, so it is missing from the names.
    const Answered eased = Ask({"-a", "-s", "stopped=warning", "-s", "start_pending=ok", "SRV01"});
    EXPECT_EQ(eased.code, PluginWarning);
    EXPECT_EQ(eased.text.substr(0, eased.text.find(" |")),
              "WARNING - 2 automatic services warning: \"Broken Service\", \"Other Service\"");
    // With each of the three at OK the check is OK, but the first line must not say that all are
    // running, so it tells how many are not.
    const Answered okByState = Ask({"-a", "-s", "stopped=ok", "-s", "start_pending=ok", "SRV01"});
    EXPECT_EQ(okByState.code, PluginOk);
    EXPECT_EQ(okByState.text.substr(0, okByState.text.find(" |")),
              "OK - all automatic services are running or at OK by --state (3 not running)");
}

TEST_F(Automatic, AsksToEnumerateAndReadsOnlyTheConfigurationOfWhatDoesNotRun)
{
    // A fifth service, at position 4, the one automatic service that does not run.
    Script().services.push_back(Stopped("Broken", 1));
    const Answered answered = Ask({"-a", "SRV01"});
    EXPECT_EQ(CallsTo(answered.calls, "OpenSCManagerW"),
              std::vector<std::string>{"OpenSCManagerW(\"SRV01\", \"ServicesActive\", 5)"});
    // The state is known from the listing, so each stopped service is opened with right 1 alone,
    // to read its configuration. Idle and Off are opened as well, because only the configuration
    // tells that they are not automatic. The running ones are left alone.
    EXPECT_EQ(CallsTo(answered.calls, "OpenServiceW"),
              (std::vector<std::string>{"OpenServiceW(manager, \"Broken\", 1)",
                                        "OpenServiceW(manager, \"Idle\", 1)",
                                        "OpenServiceW(manager, \"Off\", 1)"}));
    // Only the one automatic service is asked for triggers and delayed
    // start; nothing reads a state the listing gave.
    EXPECT_EQ(CallsTo(answered.calls, "QueryServiceConfig2W"),
              (std::vector<std::string>{"QueryServiceConfig2W(service 4, 3)",
                                        "QueryServiceConfig2W(service 4, 8)"}));
    EXPECT_TRUE(CallsTo(answered.calls, "QueryServiceStatus").empty());
}

// A configuration past the first buffer takes one more call, at the size
// the platform said; none that does not grow is made again.
TEST_F(Automatic, ALongConfigurationIsAskedAgainOnce)
{
    // Again 9,000 bytes of path, past the first buffer, now to count the calls it costs.
    Script().services.push_back(Stopped("LongPath", 0));
    Script().services.back().binaryPath = Wide(std::string(4500, 'p'));
    const Answered answered = Ask({"-a", "SRV01"});
    // Services 2 and 3, Idle and Off, fit and are read once. Service 4 is read twice: the first
    // call learns the size and the second succeeds. More would mean that the size given was not
    // used.
    EXPECT_EQ(CallsTo(answered.calls, "QueryServiceConfigW"),
              (std::vector<std::string>{"QueryServiceConfigW(service 2)", "QueryServiceConfigW(service 3)",
                                        "QueryServiceConfigW(service 4)",
                                        "QueryServiceConfigW(service 4)"}));
}

// As under Wine 8: neither level is known. Each is asked once, and a
// stopped automatic service is then a fault.
TEST_F(Automatic, APlatformWithoutTriggersOrDelayedStartIsAskedOnce)
{
    // The fake now refuses both questions as ones it does not know, which is a fact about the
    // platform and not about one service.
    Script().config2Unknown = true;
    Script().services.push_back(Stopped("First", 0));
    Script().services.push_back(Stopped("Second", 0));
    const Answered answered = Ask({"-a", "SRV01"});
    EXPECT_EQ(answered.code, PluginCritical) << answered.text;
    // Both questions, level 3 for the delayed start and 8 for the triggers, are put for the first
    // stopped service, at position 4. The second, at 5, is spared them: the check remembers the
    // answer.
    EXPECT_EQ(CallsTo(answered.calls, "QueryServiceConfig2W"),
              (std::vector<std::string>{"QueryServiceConfig2W(service 4, 3)",
                                        "QueryServiceConfig2W(service 4, 8)"}));
}

// A listing that takes several calls is followed to its end.
TEST_F(Automatic, AListingInSeveralCallsCountsEveryService)
{
    // With the fixture's four and the stopped one below, these seven make 12 services. At three a
    // call, the listing takes exactly 4 calls.
    for (int i = 0; i < 7; ++i) {
        Script().services.push_back(Service("Run" + std::to_string(i), "Runs " + std::to_string(i)));
    }
    Script().services.push_back(Stopped("Last", 0));
    Script().listedPerCall = 3;
    const Answered answered = Ask({"-a", ""});
    EXPECT_EQ(CallsTo(answered.calls, "EnumServicesStatusExW").size(), 4U);
    // Two running services from the fixture and the seven make the 9. The stopped one was added
    // last, so finding it proves that the last call's entries were read too.
    EXPECT_NE(answered.text.find("all_running=9 automatic_not_running=1 "), std::string::npos) << answered.text;
    EXPECT_NE(answered.text.find("\"Last Service\""), std::string::npos) << answered.text;
}

// A listing longer than the first buffer, in each shape a platform gives
// it: read whole where the calls make progress, the call's failure where
// they cannot, never the same call again and again.
struct ListingCase
{
    const char* name;
    friend void PrintTo(const ListingCase& row, std::ostream* out) { *out << row.name; }
    // How the fake answers when the list does not fit: with a part and a place to go on from, with
    // nothing but the size needed, or with a place that does not move on.
    FakeListing listing;
    std::size_t running;      // services added, all running, beside the fixture's two
    // With the number of services this sets the size of the list. For the row past the bound,
    // 8,200 names of 512 characters take 8,396,800 bytes in UTF-16, just over the 8,388,608 of 8
    // MB. The size needed is told by the first call, so that row makes only one.
    std::size_t displayUnits; // the length of each display name
    DWORD listedPerCall;
    // An exact number: one too many is a call without progress, one too few is a list not read to
    // its end.
    std::size_t calls;  // listing calls made
    std::string answer; // the first line, or "" for the whole list's counts
};

class LongListing : public Automatic, public testing::WithParamInterface<ListingCase>
{
};

TEST_P(LongListing, EndsInItsCalls)
{
    const ListingCase& row = GetParam();
    for (std::size_t i = 0; i < row.running; ++i) {
        Script().services.push_back(Service("Run" + std::to_string(i),
                                            std::string(row.displayUnits, 'd')));
    }
    // Comes after all the others, so that its name in the answer shows that the end of the list
    // was reached.
    Script().services.push_back(Stopped("Last", 0));
    Script().listing = row.listing;
    Script().listedPerCall = row.listedPerCall;
    // The words the fake's system gives for the code. They are needed for the answers of the rows
    // that make no progress, which show them after the number.
    Script().messages[ERROR_MORE_DATA] = "More data is available.";
    // A check that repeats the call ends here rather than at the suite's
    // timeout, and fails on the count.
    std::size_t listings = 0;
    // Counts only the listing calls, because the second half of the condition is not evaluated for
    // others. From the 51st on, the listing is scripted to be refused, which ends a check that
    // would go on forever. No row expects anywhere near 50 calls, so the callback changes nothing
    // in a good run.
    Script().onCall = [&listings](const std::string& call) {
        if (call.rfind("EnumServicesStatusExW(", 0) == 0 && ++listings > 50) {
            Script().enumerate = FailsWith(ERROR_ACCESS_DENIED);
        }
    };
    const Answered answered = Ask({"-a", ""});
    EXPECT_EQ(CallsTo(answered.calls, "EnumServicesStatusExW").size(), row.calls);
    const std::string first = answered.text.substr(0, answered.text.find('\n'));
    // An empty answer stands for success: the whole list was read and the stopped service is the
    // one fault. The row's services and the fixture's two make the count, 1,102 for the rows with
    // 1,100.
    if (row.answer.empty()) {
        EXPECT_EQ(answered.code, PluginCritical) << first;
        EXPECT_EQ(first, "CRITICAL - 1 automatic service critical: \"Last Service\" | "
                         "time=0.001s all_running=" +
                             std::to_string(row.running + 2) +
                             " automatic_not_running=1 ignored=0 excluded=0 unknown=0 missing=0");
    } else {
        // Otherwise the listing failed as a whole. No counts are given, since those of half a list
        // would look like a result.
        EXPECT_EQ(answered.code, PluginUnknown) << first;
        EXPECT_EQ(first, std::string("UNKNOWN - ") + Stamp + row.answer + " | time=0.001s");
    }
}

// 234 is ERROR_MORE_DATA, for which the plugin has no words of its own, so the number is followed
// by the message that the test scripts.
constexpr char NoProgress[] = "EnumServicesStatus Error(Unknown Error(234)): More data is available.";

// 1,100 services of 250-character display names list in some 640 KB.
INSTANTIATE_TEST_SUITE_P(
    Check, LongListing,
    testing::Values(
        ListingCase{"WindowsPartialListsWithAResumeHandle", FakeListing::Partial, 1100, 250, 0, 4,
                    ""},
        ListingCase{"WineAllOrNothingIsAskedAgainAtItsSize", FakeListing::AllOrNothing, 1100,
                    250, 0, 2, ""},
        ListingCase{"WineAllOrNothingPastTheBound", FakeListing::AllOrNothing, 8200, 512, 0, 1,
                    "the computer's list of services is longer than the plugin holds (8 MB)"},
        ListingCase{"AResumeHandleThatDoesNotMoveOn", FakeListing::ResumeStuck, 10, 10, 3, 1,
                    NoProgress},
        // One entry past what Windows returns a call: the fixture's four
        // come first, then a larger buffer brings no more, and that call is
        // the last.
        ListingCase{"AnEntryPastWhatACallReturns", FakeListing::Partial, 1,
                    std::size_t{140} * 1024, 0, 2,
                    NoProgress}),
    RowName<ListingCase>);

// This computer is the one whose uptime is read here: by any of its names
// (the fake's are SRV01, srv01 and srv01.example.org unless a row says
// otherwise) or a loopback form.
struct ComputerCase
{
    const char* name;
    friend void PrintTo(const ComputerCase& row, std::ostream* out) { *out << row.name; }
    // What a user would give as the computer, passed on as it stands, with any backslashes,
    // brackets or dots.
    std::string computer;
    bool here;
    // Null leaves the fake's own name in place, so most rows give only the first three values.
    const char* hostName = nullptr; // the DNS host name, in UTF-8, where not srv01
    const char* fullName = nullptr; // the fully qualified one
};

class ThisComputer : public CheckTest, public testing::WithParamInterface<ComputerCase>
{
};

// Room for one unit per byte and the terminator is enough: a character of one to three bytes in
// UTF-8 takes one unit in UTF-16, and one of four bytes takes two. The text ends at the first NUL.
FakeText FakeTextOf(const std::string& utf8)
{
    std::vector<WCHAR> units(utf8.size() + 1);
    EXPECT_TRUE(ToUtf16(utf8.c_str(), units.data(), units.size())) << utf8;
    return {units.data()};
}

TEST_P(ThisComputer, IsToldByItsName)
{
    // The names are scripted before the question is put. The fake's third name, its short one,
    // stays SRV01 in all rows.
    if (GetParam().hostName != nullptr) {
        Script().dnsHostName = FakeTextOf(GetParam().hostName);
    }
    if (GetParam().fullName != nullptr) {
        Script().dnsFullyQualifiedName = FakeTextOf(GetParam().fullName);
    }
    const FakeText computer = FakeTextOf(GetParam().computer);
    // Asks the function directly: which computer is meant does not depend on any service, so no
    // check is run.
    EXPECT_EQ(IsThisComputer(computer.c_str()), GetParam().here);
}

INSTANTIATE_TEST_SUITE_P(
    Check, ThisComputer,
    testing::Values(
        ComputerCase{"Empty", "", true}, ComputerCase{"Dot", ".", true},
        ComputerCase{"TwoDots", "..", false}, ComputerCase{"Localhost", "LocalHost", true},
        ComputerCase{"LocalhostWithTrailingDot", "localhost.", true},
        ComputerCase{"Loopback", "127.0.0.1", true},
        ComputerCase{"AnyLoopbackAddress", "127.0.0.2", true},
        ComputerCase{"TheLastLoopbackAddress", "127.255.255.255", true},
        ComputerCase{"NotTheLoopbackNetwork", "128.0.0.1", false},
        ComputerCase{"AShortAddress", "127.0.0", false},
        ComputerCase{"AFifthPart", "127.0.0.1.5", false},
        ComputerCase{"APartAbove255", "127.0.0.256", false},
        ComputerCase{"LeadingZeros", "127.0000.0.1", false},
        ComputerCase{"Ipv6Loopback", "::1", true},
        ComputerCase{"Ipv6LoopbackInBrackets", "[::1]", true},
        ComputerCase{"OwnName", "srv01", true},
        ComputerCase{"OwnNameWithBackslashes", "\\\\SRV01", true},
        ComputerCase{"OwnNameWithTrailingDot", "SRV01.", true},
        ComputerCase{"FullyQualified", "srv01.example.org", true},
        ComputerCase{"FullyQualifiedInAnyCaseWithTrailingDot", "\\\\SRV01.Example.ORG.", true},
        ComputerCase{"AnotherDomain", "srv01.example.net", false},
        ComputerCase{"DnsHostNameLongerThanNetBios", "Database-Server-Primary", true,
                     "database-server-primary", "database-server-primary.example.org"},
        ComputerCase{"NonAsciiDnsHostName", "ŻURAW-01", true, "żuraw-01", "żuraw-01.example.org"},
        ComputerCase{"NonAsciiLookAlike", "ZURAW-01", false, "żuraw-01", "żuraw-01.example.org"},
        ComputerCase{"Another", "SRV02", false},
        ComputerCase{"OwnNameAsAPrefix", "SRV011", false}),
    RowName<ComputerCase>);

// A name longer than the fake's buffer is ERROR_MORE_DATA, as the platform
// answers: no name of this computer, and no overflow.
TEST_F(CheckTest, AnOwnNameLongerThanTheBufferIsNoMatch)
{
    // The computer asked about is given the very same 300 characters, so a match would be right if
    // the name could be read. As it cannot, the answer must be no, and not a match on a part of
    // the name.
    Script().dnsFullyQualifiedName = Wide(std::string(300, 'n'));
    const FakeText computer = Wide(std::string(300, 'n'));
    EXPECT_FALSE(IsThisComputer(computer.c_str()));
    // All three names are asked for, which shows that the one that is too long was tried and
    // failed. Calls() is read directly because no Ask was made.
    EXPECT_EQ(CallsTo(Calls(), "GetComputerNameExW").size(), 3U);
}

// ---------------------------------------------------------------------------
// A timeout: what was read so far, and the call in flight, as the thread
// that waits reads them while the check goes on.

struct TimeoutCase
{
    const char* name;
    friend void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    // Must equal the logged text to the last character, with the connection as plain "manager": it
    // is compared as the fake passes it on, without the changes that CallsTo makes.
    std::string call; // the call, as the fake logs it, during which time runs out
    std::string answer;
};

class TimesOut : public Automatic, public testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(TimesOut, NamingTheCallInFlightAndWhatWasRead)
{
    // This one gets position 4 and the next position 5, which makes six services with the
    // fixture's four. The rows refer to them by these numbers.
    Script().services.push_back(Stopped("Broken", 1067));
    Script().services.push_back(Service("Server", "Server Service"));
    // Ask is of no use here, as it judges the check only after its end. The context is static, so
    // the callback below can read it while the check is running.
    CheckContext& check = Begin(Hold(GetParam().arguments));
    std::string answer;
    // The fake runs this inside the call, so at that moment the call is in flight and what came
    // before it is recorded. Only the first match is kept: once the answer is filled, later calls
    // are passed over.
    Script().onCall = [&](const std::string& call) {
        if (answer.empty() && call == GetParam().call) {
            answer = ReplyToTimeout(JudgeCheck(check, 0.001)).text;
        }
    };
    // The check is not stopped by the reading and runs to its end. Its threads must be joined
    // before the test returns, because the callback refers to local variables of this function.
    RunCheck(check);
    JoinFakeThreads();
    // If the named call is never made, the answer stays empty and the row fails, so a misspelt
    // call cannot pass unnoticed.
    EXPECT_EQ(answer, GetParam().answer);
}

// Eight seconds is the limit without -t. Counts appear once something has been read, so the rows
// that stop while connecting, finding one name or listing have none. In the last row, five of six
// are done: three run, Idle and Off proved not to be automatic, and Broken, whose configuration is
// being read, is the one unknown. A pipe in a name is kept in the call and shown as "/" in the
// answer.
INSTANTIATE_TEST_SUITE_P(
    Check, TimesOut,
    testing::Values(
        TimeoutCase{"ConnectingToThisComputer",
                    {"", "Print Spooler"},
                    "OpenSCManagerW(\"\", \"ServicesActive\", 1)",
                    "UNKNOWN - timed out after 8 s connecting to the service manager of this "
                    "computer | time=0.001s\n"},
        TimeoutCase{"FindingTheOneName",
                    {"-t", "3", "SRV01", "Print | Spooler"},
                    "GetServiceKeyNameW(manager, \"Print | Spooler\", 257)",
                    "UNKNOWN - timed out after 3 s finding the service \"Print / Spooler\" on "
                    "SRV01 | time=0.001s\n"},
        TimeoutCase{"ReadingTheStateOfTheSecondName",
                    {"SRV01", "Server Service", "Stopped And Manual", "Print Spooler"},
                    "QueryServiceStatus(service 2)",
                    "UNKNOWN - timed out after 8 s reading the state of \"Stopped And Manual\" on "
                    "SRV01, read before it: 1 of 3 services | time=0.001s running=1 "
                    "not_running=0 ignored=0 excluded=0 unknown=2 missing=0\n"
                    "UNKNOWN: \"SRV01.Stopped And Manual\": not read before the timeout\n"
                    "UNKNOWN: \"SRV01.Print Spooler\": not read before the timeout\n"
                    "OK: \"SRV01.Server Service\" is active. (Server)\n"},
        TimeoutCase{"Listing",
                    {"-a", "SRV01"},
                    "EnumServicesStatusExW(manager, 0, 48, 3, 0, null)",
                    "UNKNOWN - timed out after 8 s listing the services of SRV01 | "
                    "time=0.001s\n"},
        TimeoutCase{"ReadingAConfigurationWhileListing",
                    {"-a", "SRV01"},
                    "QueryServiceConfig2W(service 4, 3)",
                    "UNKNOWN - timed out after 8 s reading the configuration of \"Broken "
                    "Service\" on SRV01, read before it: 5 of 6 services listed | "
                    "time=0.001s all_running=3 automatic_not_running=0 ignored=0 excluded=0 "
                    "unknown=1 missing=0\n"}),
    RowName<TimeoutCase>);

} // namespace
