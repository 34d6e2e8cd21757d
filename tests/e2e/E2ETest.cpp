// brindlepost.exe end to end, as a Windows program: the built command run as
// a child process against this machine's own service manager, seen as a
// Windows caller sees it: the exact bytes on standard output (CR LF line
// ends), nothing on standard error, and the exit code (GetExitCodeProcess:
// 1, 0, and 0xFFFFFFFF for -1).
//
//   e2e_tests.exe PATH\TO\brindlepost.exe [GoogleTest flags]
//
// It registers fixture services of its own (tests/service, found beside this
// program), drives them into every state, and removes them again; it depends
// on no built-in service. It needs the right to register services (an
// administrator); without it every test skips, saying so. The same binary
// runs under Wine here and on Windows; where the two differ, the test says
// so and why.
#include "tests/RowName.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

std::string Exe;

// ERROR_SUCCESS, whose header spelling (0L) the checks flag inside a macro.
constexpr DWORD NoError = 0;

constexpr DWORD ExitActive = 1;
constexpr DWORD ExitNotActive = 0;
constexpr DWORD ExitFailed = 0xFFFFFFFF;

constexpr char Headline[] = "Brindlepost is failed.\r\n";
constexpr char UsageHead[] = "Brindlepost \"(Computer Name)\" \"(Service Name)\"\r\n"
                             "Return  0:Service is not active.\r\n"
                             "        1:Service is active\r\n"
                             "       -1:Failed.\r\n";
constexpr char NoSuchService[] = "GetServiceKeyName(The specified service does not exist(1060))";

std::string Key(const char* suffix)
{
    return std::string(FixturePrefix) + suffix;
}

// A key name of exactly the length, padded after the prefix.
std::string KeyOfLength(std::size_t length)
{
    return std::string(FixturePrefix) + std::string(length - (sizeof FixturePrefix - 1), 'k');
}

const std::string StateKey = Key("State");
constexpr char StateName[] = "Brindlepost E2E State";
const std::string FlipKey = Key("Flip");
constexpr char FlipName[] = "Brindlepost E2E Flip";
constexpr char EightBitName[] = "Brindle Caf\xE9"; // e acute in code page 1252

// Registered and never started: each stays stopped and only has to exist.
const std::map<std::string, std::string> StoppedServices = {
    {Key("Plain"), "Brindlepost E2E Plain"},
    {Key("Quoted"), "Brindle \"Quoted\" v1.2. Svc"},
    {Key("Percent"), "Brindle %s%n%x 100%"},
    {Key("Special"), "Brindle & Co ^ 100% !x! <|>"},
    {Key("Long256"), std::string(256, 'L')},
    {Key("Long300"), std::string(300, 'L')},
    {Key("EightBit"), EightBitName},
    {KeyOfLength(255), "Brindlepost E2E Key 255"},
    {KeyOfLength(256), "Brindlepost E2E Key 256"},
};

ProgramRun Check(const std::vector<std::string>& arguments)
{
    return RunProgram(Exe, arguments);
}

// The timestamp the output opens with: "%d/%02d/%02d %02d:%02d:%02d:". On
// success, rest is what follows it.
bool ReadTimestamp(const std::string& text, Stamp& stamp, std::string& rest)
{
    std::size_t at = 0;
    Stamp year = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        year = year * 10 + static_cast<Stamp>(text[at++] - '0');
    }
    if (at == 0) {
        return false;
    }
    stamp = year;
    for (const char separator : {'/', '/', ' ', ':', ':'}) {
        if (at + 3 > text.size() || text[at] != separator || text[at + 1] < '0' ||
            text[at + 1] > '9' || text[at + 2] < '0' || text[at + 2] > '9') {
            return false;
        }
        stamp = stamp * 100 + static_cast<Stamp>((text[at + 1] - '0') * 10 + (text[at + 2] - '0'));
        at += 3;
    }
    if (at >= text.size() || text[at] != ':') {
        return false;
    }
    rest = text.substr(at + 1);
    return true;
}

// The run ended with the code, wrote nothing on standard error, and its
// output opens with a timestamp read during the run; rest is what follows.
testing::AssertionResult Timestamped(const ProgramRun& run, DWORD exitCode,
                                     const std::string& output, std::string& rest)
{
    if (!run.started) {
        return testing::AssertionFailure() << "CreateProcess failed: " << run.startError;
    }
    if (run.exitCode != exitCode) {
        return testing::AssertionFailure()
               << "exit code " << run.exitCode << ", not " << exitCode << "; output: " << run.out;
    }
    if (!run.err.empty()) {
        return testing::AssertionFailure() << "standard error: " << run.err;
    }
    Stamp stamp = 0;
    if (!ReadTimestamp(output, stamp, rest)) {
        return testing::AssertionFailure() << "no timestamp in: " << output;
    }
    if (stamp < run.before || stamp > run.after) {
        return testing::AssertionFailure() << "timestamp " << stamp << " outside the run, "
                                           << run.before << " to " << run.after;
    }
    return testing::AssertionSuccess();
}

// One timestamped CR LF line, then nothing.
testing::AssertionResult IsLine(const ProgramRun& run, DWORD exitCode, const std::string& text)
{
    std::string rest;
    testing::AssertionResult stamped = Timestamped(run, exitCode, run.out, rest);
    if (!stamped) {
        return stamped;
    }
    if (rest != text + "\r\n") {
        return testing::AssertionFailure() << "line: " << rest;
    }
    return testing::AssertionSuccess();
}

// The failure headline, then the timestamped detail line, status -1.
testing::AssertionResult IsReport(const ProgramRun& run, const std::string& detail)
{
    const std::string headline = Headline;
    if (run.out.compare(0, headline.size(), headline) != 0) {
        return testing::AssertionFailure() << "no failure headline: " << run.out
                                           << " (exit code " << run.exitCode << ")";
    }
    std::string rest;
    testing::AssertionResult stamped =
        Timestamped(run, ExitFailed, run.out.substr(headline.size()), rest);
    if (!stamped) {
        return stamped;
    }
    if (rest != detail + "\r\n") {
        return testing::AssertionFailure() << "detail: " << rest;
    }
    return testing::AssertionSuccess();
}

std::string ResultText(const std::string& computer, const std::string& service, DWORD exitCode)
{
    return "\"" + computer + "." + service + "\"" +
           (exitCode == ExitActive ? " is active." : " is not active.");
}

// Without the right to register services nothing here can run: every test
// skips, with this one reason. Leftovers of an interrupted run go first, and
// everything registered goes at the end.
class FixtureServices : public testing::Environment
{
public:
    void SetUp() override
    {
        const DWORD rights = CheckServiceRights();
        if (rights != NoError) {
            GTEST_SKIP() << "not allowed to register services here (error " << rights
                         << "): run e2e_tests.exe as an administrator";
        }
        const int leftovers = RemoveAllFixtures();
        if (leftovers > 0) {
            std::printf("removed %d fixture services left by an earlier run\n", leftovers);
        }
    }
    void TearDown() override { (void)RemoveAllFixtures(); }
};

void Register(const std::string& key, const std::string& display)
{
    const DWORD error = RegisterFixture(key, display);
    ASSERT_EQ(error, NoError) << "registering " << key;
}

void Start(const std::string& key, const std::string& word)
{
    const DWORD error = StartFixture(key, word);
    ASSERT_EQ(error, NoError) << "starting " << key;
}

void Remove(const std::string& key)
{
    const DWORD error = RemoveFixture(key);
    EXPECT_EQ(error, NoError) << "removing " << key;
}

void AwaitState(const std::string& key, std::initializer_list<DWORD> states)
{
    DWORD state = 0;
    const bool read = QueryState(key, state);
    ASSERT_TRUE(WaitForState(key, states))
        << key << " never reached the state; it was " << (read ? std::to_string(state) : "unknown")
        << " before the wait";
}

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
    EXPECT_TRUE(IsLine(Check({"", StateName}), GetParam().exitCode,
                       ResultText("", StateName, GetParam().exitCode)));
}

INSTANTIATE_TEST_SUITE_P(
    States, ServiceState,
    testing::Values(StateCase{"StartPending", SERVICE_START_PENDING, ExitNotActive},
                    StateCase{"Running", SERVICE_RUNNING, ExitActive},
                    StateCase{"PausePending", SERVICE_PAUSE_PENDING, ExitNotActive},
                    StateCase{"Paused", SERVICE_PAUSED, ExitNotActive},
                    StateCase{"ContinuePending", SERVICE_CONTINUE_PENDING, ExitNotActive},
                    StateCase{"StopPending", SERVICE_STOP_PENDING, ExitNotActive},
                    StateCase{"ZeroIsOutOfRange", 0, ExitActive},
                    StateCase{"EightIsOutOfRange", 8, ExitActive},
                    StateCase{"LargestIsOutOfRange", 0xFFFFFFFF, ExitActive}),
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

// ---------------------------------------------------------------------------
// Names are passed on and shown unchanged; the platform's answer decides.

class Names : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const auto& service : StoppedServices) {
            Refused()[service.first] = RegisterFixture(service.first, service.second);
        }
    }
    static void TearDownTestSuite()
    {
        for (const auto& service : StoppedServices) {
            Remove(service.first);
        }
    }
    // What refused to register which key; Windows caps display names at 256
    // characters, Wine does not.
    static std::map<std::string, DWORD>& Refused()
    {
        static std::map<std::string, DWORD> refused;
        return refused;
    }
};

struct NameCase
{
    const char* name;
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
    std::string key; // the service that has to exist
    std::string service;
    bool windowsCodePage1252; // the name holds a byte that means e acute there
};

class ShownUnchanged : public Names, public testing::WithParamInterface<NameCase>
{
};

TEST_P(ShownUnchanged, TheLineCarriesTheNameAsPassed)
{
    const DWORD refused = Refused()[GetParam().key];
    if (refused != NoError && !UnderWine()) {
        GTEST_SKIP() << "this service manager refuses to register it (error " << refused << ")";
    }
    ASSERT_EQ(refused, NoError);
    if (GetParam().windowsCodePage1252 && GetACP() != 1252) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    }
    EXPECT_TRUE(IsLine(Check({"", GetParam().service}), ExitNotActive,
                       ResultText("", GetParam().service, ExitNotActive)));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownUnchanged,
    testing::Values(
        NameCase{"Plain", Key("Plain"), "Brindlepost E2E Plain", false},
        NameCase{"FullStopAndQuotes", Key("Quoted"), "Brindle \"Quoted\" v1.2. Svc", false},
        NameCase{"FormatDirectives", Key("Percent"), "Brindle %s%n%x 100%", false},
        NameCase{"ShellCharacters", Key("Special"), "Brindle & Co ^ 100% !x! <|>", false},
        NameCase{"DisplayNameOf256Characters", Key("Long256"), std::string(256, 'L'), false},
        NameCase{"DisplayNameOf300Characters", Key("Long300"), std::string(300, 'L'), false},
        NameCase{"EightBitDisplayName", Key("EightBit"), EightBitName, true},
        NameCase{"KeyNameOf255Characters", KeyOfLength(255), "Brindlepost E2E Key 255", false}),
    RowName<NameCase>);

TEST_F(Names, ArgumentsAfterTheSecondAreIgnored)
{
    EXPECT_TRUE(IsLine(Check({"", "Brindlepost E2E Plain", "extra", "%n"}), ExitNotActive,
                       ResultText("", "Brindlepost E2E Plain", ExitNotActive)));
}

struct LookupCase
{
    const char* name;
    friend void PrintTo(const LookupCase& row, std::ostream* out) { *out << row.name; }
    std::string service;
    std::string detail;
    // Where Windows may answer otherwise, and why Wine's answer is not
    // asserted there.
    const char* windowsMayDiffer;
};

class LookupFails : public Names, public testing::WithParamInterface<LookupCase>
{
};

TEST_P(LookupFails, ReportsTheKeyNameStep)
{
    if (GetParam().windowsMayDiffer != nullptr && !UnderWine()) {
        GTEST_SKIP() << GetParam().windowsMayDiffer;
    }
    EXPECT_TRUE(IsReport(Check({"", GetParam().service}), GetParam().detail));
}

INSTANTIATE_TEST_SUITE_P(
    Names, LookupFails,
    testing::Values(
        LookupCase{"UnknownDisplayName", "Brindlepost E2E No Such Service", NoSuchService, nullptr},
        LookupCase{"KeyNameIsNotADisplayName", Key("Plain"), NoSuchService, nullptr},
        LookupCase{"EmptyServiceName", "", NoSuchService,
                   "Windows may call an empty name invalid rather than unknown"},
        LookupCase{"FormatDirectives", "%s%n%x", NoSuchService, nullptr},
        LookupCase{"UnknownNameOf300Characters", std::string(300, 'M'), NoSuchService,
                   "Windows may call a name over 256 characters invalid rather than unknown"},
        LookupCase{"UnknownNameNearTheCommandLineLimit", std::string(32000, 's'), NoSuchService,
                   "Windows may call a name over 256 characters invalid rather than unknown"},
        LookupCase{"EightBitLetterOfTheOtherCase", "Brindle Caf\xC9", NoSuchService,
                   "whether 8-bit letters match in either case is the manager's own choice; "
                   "Wine's keeps them apart"},
        // The key name and its NUL need 257 bytes: the platform's own code,
        // through the lookup's table.
        LookupCase{"KeyNameOf256Characters", "Brindlepost E2E Key 256",
                   "GetServiceKeyName(Unknown Error(122))", nullptr}),
    RowName<LookupCase>);

// ---------------------------------------------------------------------------
// The computer name.

struct ComputerCase
{
    const char* name;
    friend void PrintTo(const ComputerCase& row, std::ostream* out) { *out << row.name; }
    std::string computer;
};

class ComputerNameUnderWine : public Names, public testing::WithParamInterface<ComputerCase>
{
};

// Wine's manager answers for this machine whatever computer is named, so
// there the name only has to come back unchanged.
TEST_P(ComputerNameUnderWine, IsShownUnchanged)
{
    if (!UnderWine()) {
        GTEST_SKIP() << "on Windows this names another computer; RemotePath covers that";
    }
    EXPECT_TRUE(IsLine(Check({GetParam().computer, "Brindlepost E2E Plain"}), ExitNotActive,
                       ResultText(GetParam().computer, "Brindlepost E2E Plain", ExitNotActive)));
}

INSTANTIATE_TEST_SUITE_P(Names, ComputerNameUnderWine,
                         testing::Values(ComputerCase{"OtherComputer", "SRV01"},
                                         ComputerCase{"FormatDirectives", "%s%n%x"},
                                         ComputerCase{"NearTheCommandLineLimit",
                                                      std::string(32000, 'c')}),
                         RowName<ComputerCase>);

class RemotePath : public Names
{
protected:
    void SetUp() override
    {
        if (UnderWine()) {
            GTEST_SKIP() << "Wine ignores the computer name";
        }
    }
};

// The same verdict, and the same line but for the computer name, as the
// local check (an empty computer name) gives.
void ExpectSameAnswerAsLocal(const std::string& computer)
{
    const std::string service = "Brindlepost E2E Plain";
    EXPECT_TRUE(IsLine(Check({"", service}), ExitNotActive, ResultText("", service, ExitNotActive)));
    EXPECT_TRUE(IsLine(Check({computer, service}), ExitNotActive,
                       ResultText(computer, service, ExitNotActive)));
}

TEST_F(RemotePath, OwnComputerNameAnswersAsTheLocalCheck)
{
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof name;
    ASSERT_NE(GetComputerNameA(name, &length), FALSE) << GetLastError();
    ExpectSameAnswerAsLocal(std::string(name, length));
}

TEST_F(RemotePath, LocalhostAnswersAsTheLocalCheck)
{
    ExpectSameAnswerAsLocal("localhost");
}

TEST_F(RemotePath, UnresolvableComputerReportsTheManagerStep)
{
    const ProgramRun run = Check({"nonexistent.invalid", "Brindlepost E2E Plain"});
    std::printf("an unresolvable computer took %lu ms to report\n", run.milliseconds);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, ExitFailed);
    const std::string headline = Headline;
    ASSERT_EQ(run.out.compare(0, headline.size(), headline), 0) << run.out;
    std::string rest;
    ASSERT_TRUE(Timestamped(run, ExitFailed, run.out.substr(headline.size()), rest));
    EXPECT_EQ(rest.compare(0, 20, "OpenSCManager Error("), 0) << rest;
}

// ---------------------------------------------------------------------------
// Checks at once against a service that never holds still.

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
    for (const ProgramRun& run : RunAtOnce(Exe)) {
        const DWORD exitCode = run.exitCode == ExitActive ? ExitActive : ExitNotActive;
        EXPECT_TRUE(IsLine(run, exitCode, ResultText("", FlipName, exitCode)));
        seen.insert(run.exitCode);
    }
    // Both answers turn up, or the fixture was not flipping at all.
    EXPECT_EQ(seen, (std::set<DWORD>{ExitNotActive, ExitActive}));
}

// ---------------------------------------------------------------------------
// check_brindlepost.exe, beside the exe, as monitoring agents run it: exit 0
// OK, 2 CRITICAL, 3 UNKNOWN, and one CR LF line, "STATE - " and then
// Brindlepost's own line (its detail line for a failed check), with "|"
// shown as "/".

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\') + 1);
}

std::string WrapperBeside(const std::string& exe)
{
    return FolderOf(exe) + "check_brindlepost.exe";
}

// What the wrapper makes of Brindlepost's line.
std::string AsWrapperShowsIt(std::string line)
{
    for (char& c : line) {
        if (c == '|') {
            c = '/';
        }
    }
    return line;
}

// "STATE - ", then rest: after a timestamp read during the run, unless
// stamped is false. Nothing after the one line, nothing on standard error.
testing::AssertionResult IsAnswer(const ProgramRun& run, DWORD exitCode, const std::string& state,
                                  bool stamped, const std::string& rest)
{
    if (!run.started) {
        return testing::AssertionFailure() << "CreateProcess failed: " << run.startError
                                           << "; standard error: " << run.err;
    }
    const std::string head = state + " - ";
    if (run.exitCode != exitCode || run.out.compare(0, head.size(), head) != 0) {
        return testing::AssertionFailure()
               << "exit code " << run.exitCode << " (not " << exitCode << "), output: " << run.out;
    }
    if (!stamped) {
        if (run.out != head + rest + "\r\n" || !run.err.empty()) {
            return testing::AssertionFailure() << "output: " << run.out << "error: " << run.err;
        }
        return testing::AssertionSuccess();
    }
    std::string after;
    testing::AssertionResult timestamped = Timestamped(run, exitCode, run.out.substr(head.size()), after);
    if (!timestamped) {
        return timestamped;
    }
    if (after != rest + "\r\n") {
        return testing::AssertionFailure() << "after the timestamp: " << after;
    }
    return testing::AssertionSuccess();
}

constexpr char QuotedName[] = "Brindle \"Quoted\" v1.2. Svc";
constexpr char BackslashName[] = "Brindle Ends In \\";
constexpr char OperatorsName[] = "Brindle & Co ^ <|> 100% !x! %PATH%";
constexpr char PipeName[] = "Bars | Pipe=1;2;3";
constexpr char SpacedBackslashesName[] = R"(Brindle \\" \ \\ )";

struct WrapperCase
{
    const char* name;
    friend void PrintTo(const WrapperCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string state;
    std::string rest;     // after the timestamp, or the whole text if unstamped
    bool stamped;
    bool throughCmd;      // run by cmd.exe /c, as agents that run scripts do
};

class Wrapper : public testing::TestWithParam<WrapperCase>
{
protected:
    static void SetUpTestSuite()
    {
        Register(StateKey, StateName);
        Start(StateKey, "4");
        AwaitState(StateKey, {SERVICE_RUNNING});
        for (const auto& service : Stopped()) {
            Register(service.first, service.second);
        }
    }
    static void TearDownTestSuite()
    {
        Remove(StateKey);
        for (const auto& service : Stopped()) {
            Remove(service.first);
        }
    }
    static const std::map<std::string, std::string>& Stopped()
    {
        static const std::map<std::string, std::string> services = {
            {Key("Plain"), "Brindlepost E2E Plain"}, {Key("Quoted"), QuotedName},
            {Key("Backslash"), BackslashName},       {Key("Operators"), OperatorsName},
            {Key("Pipe"), PipeName},                 {Key("EightBit"), EightBitName},
            {Key("Backslashes"), SpacedBackslashesName}};
        return services;
    }
};

TEST_P(Wrapper, AnswersInTheAgentsConvention)
{
    const WrapperCase& row = GetParam();
    ProgramRun run;
    if (row.throughCmd) {
        std::string line = QuoteArgument(WrapperBeside(Exe));
        for (const std::string& argument : row.arguments) {
            line += " " + QuoteArgument(argument);
        }
        run = RunCmd(line);
    } else {
        run = RunProgram(WrapperBeside(Exe), row.arguments);
    }
    EXPECT_TRUE(IsAnswer(run, row.exitCode, row.state, row.stamped, row.rest));
}

std::string Critical(const std::string& service)
{
    return AsWrapperShowsIt(ResultText("", service, ExitNotActive));
}

INSTANTIATE_TEST_SUITE_P(
    Agents, Wrapper,
    testing::Values(
        WrapperCase{"RunningIsOk", {"", StateName}, 0, "OK", ResultText("", StateName, ExitActive),
                    true, false},
        WrapperCase{"StoppedIsCritical", {"", "Brindlepost E2E Plain"}, 2, "CRITICAL",
                    Critical("Brindlepost E2E Plain"), true, false},
        WrapperCase{"ThroughCmdLikeAScriptAgent", {"", "Brindlepost E2E Plain"}, 2, "CRITICAL",
                    Critical("Brindlepost E2E Plain"), true, true},
        WrapperCase{"DoubleQuotesInTheName", {"", QuotedName}, 2, "CRITICAL", Critical(QuotedName),
                    true, false},
        WrapperCase{"NameEndingInABackslash", {"", BackslashName}, 2, "CRITICAL",
                    Critical(BackslashName), true, false},
        WrapperCase{"BackslashesBeforeQuotesAndSpaces", {"", SpacedBackslashesName}, 2, "CRITICAL",
                    Critical(SpacedBackslashesName), true, false},
        WrapperCase{"ShellAndExpansionCharactersStayText", {"", OperatorsName}, 2, "CRITICAL",
                    Critical(OperatorsName), true, false},
        WrapperCase{"PipeIsShownAsSlash", {"", PipeName}, 2, "CRITICAL",
                    "\".Bars / Pipe=1;2;3\" is not active.", true, false},
        WrapperCase{"EightBitName", {"", EightBitName}, 2, "CRITICAL", Critical(EightBitName), true,
                    false},
        WrapperCase{"FailedCheckIsUnknownWithItsDetail", {"", "Brindlepost E2E No Such Service"}, 3,
                    "UNKNOWN", NoSuchService, true, false},
        WrapperCase{"MissingServiceNameIsUnknown", {""}, 3, "UNKNOWN",
                    "usage: check_brindlepost.exe COMPUTER \"SERVICE DISPLAY NAME\"", false, false},
        WrapperCase{"NoArgumentsIsUnknown", {}, 3, "UNKNOWN",
                    "usage: check_brindlepost.exe COMPUTER \"SERVICE DISPLAY NAME\"", false, false}),
    RowName<WrapperCase>);

// The wrapper copied into a folder of its own, with tests/e2e/StandIn.cpp
// as the brindlepost.exe beside it where a case needs one: for what the
// real command cannot be made to do here.
class WrapperAlone : public testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH + 1];
        char made[MAX_PATH + 1];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0U) << GetLastError();
        ASSERT_NE(GetTempFileNameA(temp, "bpw", 0, made), 0U) << GetLastError();
        // The name was made as a file; it becomes our folder.
        ASSERT_NE(DeleteFileA(made), FALSE) << GetLastError();
        ASSERT_NE(CreateDirectoryA(made, nullptr), FALSE) << GetLastError();
        folder_ = std::string(made) + "\\";
        Copy(WrapperBeside(Exe), Folder() + "check_brindlepost.exe");
    }
    void TearDown() override
    {
        for (const char* file : {"check_brindlepost.exe", "brindlepost.exe"}) {
            (void)DeleteFileA((Folder() + file).c_str());
        }
        (void)RemoveDirectoryA(Folder().c_str());
    }
    static void Copy(const std::string& from, const std::string& to)
    {
        ASSERT_NE(CopyFileA(from.c_str(), to.c_str(), FALSE), FALSE)
            << from << " to " << to << ": " << GetLastError();
    }
    static std::string StandIn() { return OwnFolder() + "stand_in.exe"; }
    [[nodiscard]] const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

TEST_F(WrapperAlone, WithoutBrindlepostBesideItIsUnknownWithTheReason)
{
    const ProgramRun run = RunProgram(Folder() + "check_brindlepost.exe", {"", "Any"});
    const std::string head = "UNKNOWN - cannot start " + Folder() + "brindlepost.exe: ";
    EXPECT_EQ(run.exitCode, 3U) << run.out;
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    const std::string tail = " (error 2)\r\n";
    ASSERT_GT(run.out.size(), head.size() + tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

TEST_F(WrapperAlone, AnyOtherStatusIsUnknownWithTheStatus)
{
    Copy(StandIn(), Folder() + "brindlepost.exe");
    EXPECT_TRUE(IsAnswer(RunProgram(Folder() + "check_brindlepost.exe", {"exit 7", "Any"}), 3,
                         "UNKNOWN", false,
                         "brindlepost.exe ended with status 7 (0x00000007), not 1, 0 or -1"));
}

// The agent chooses the current folder and PATH; neither may choose the
// program the wrapper runs.
TEST_F(WrapperAlone, RunsTheExeBesideItNotFromTheCurrentFolderOrPath)
{
    Copy(StandIn(), Folder() + "brindlepost.exe");
    const std::string elsewhere = FolderOf(Exe);
    char path[32767] = "";
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    ASSERT_NE(SetEnvironmentVariableA("PATH", (elsewhere + ";" + path).c_str()), FALSE);
    const ProgramRun run =
        RunProgram(Folder() + "check_brindlepost.exe", {"line", "Brindlepost E2E Plain"}, elsewhere);
    (void)SetEnvironmentVariableA("PATH", length > 0 ? path : nullptr);
    EXPECT_TRUE(IsAnswer(run, 0, "OK", false, "stand-in"));
}

// An agent ends a check that outlives its timeout: the wrapper's end must
// end brindlepost.exe with it, or each timed-out check would leave one.
TEST_F(WrapperAlone, EndingTheWrapperEndsTheCheck)
{
    Copy(StandIn(), Folder() + "brindlepost.exe");
    const std::string hanging = "BrindlepostStandInHangs" + std::to_string(GetCurrentProcessId());
    HANDLE hangs = CreateEventA(nullptr, TRUE, FALSE, hanging.c_str());
    ASSERT_NE(hangs, nullptr) << GetLastError();
    HANDLE wrapper = StartProgram(Folder() + "check_brindlepost.exe", {"hang " + hanging, "Any"});
    ASSERT_NE(wrapper, nullptr) << GetLastError();
    // The stand-in says so once it runs, so in its job, and then never ends.
    const DWORD waited = WaitForSingleObject(hangs, 20000);
    const DWORD child = ChildOf(GetProcessId(wrapper), "brindlepost.exe");
    HANDLE check = child == 0 ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, child);
    (void)TerminateProcess(wrapper, 1);
    (void)CloseHandle(wrapper);
    (void)CloseHandle(hangs);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the stand-in never ran";
    ASSERT_NE(check, nullptr) << "no brindlepost.exe under the wrapper: " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(check, 10000), WAIT_OBJECT_0)
        << "brindlepost.exe still runs after its wrapper ended";
    (void)CloseHandle(check);
}

// Agents run many checks at once: each answer agrees with its own exit
// status, whatever ran beside it.
TEST_F(Load, ParallelWrappersEachAnswerForThemselves)
{
    std::set<DWORD> seen;
    for (const ProgramRun& run : RunAtOnce(WrapperBeside(Exe))) {
        const bool ok = run.exitCode == 0;
        EXPECT_TRUE(IsAnswer(run, ok ? 0 : 2, ok ? "OK" : "CRITICAL", true,
                             ResultText("", FlipName, ok ? ExitActive : ExitNotActive)));
        seen.insert(run.exitCode);
    }
    EXPECT_EQ(seen, (std::set<DWORD>{0, 2}));
}

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    if (argc >= 2) {
        Exe = WindowsPath(argv[1]);
    } else if (!GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr, "usage: e2e_tests PATH\\TO\\brindlepost.exe [GoogleTest flags]\n");
        return 2;
    }
    testing::AddGlobalTestEnvironment(new FixtureServices);
    return RUN_ALL_TESTS();
}
