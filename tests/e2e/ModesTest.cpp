// check_brindlepost.exe's modes against the real service manager: several
// names, key names, every automatic service, services that must not run,
// and what a command line may hold. The rights each mode asks for are read
// from Wine's trace by tests/host/check-access.sh. Wine 8 knows
// neither delayed start nor start triggers (QueryServiceConfig2W answers
// ERROR_INVALID_LEVEL for both), so those defaults are covered through the
// fake (tests/check); everything else is the real thing here.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace
{

constexpr char AutoRunningName[] = "Brindlepost E2E Auto Running";
constexpr char AutoStoppedName[] = "Brindlepost E2E Auto Stopped";
constexpr char AutoSkippedName[] = "Brindlepost E2E Auto Skipped";
constexpr char TwoLinesName[] = "Brindlepost E2E Two\nLines";
// What the plugin shows for the line feed in it: its control picture.
constexpr char TwoLinesShown[] = "Brindlepost E2E Two\xE2\x90\x8ALines";
// U+202E as UTF-8, spelt out of its bytes: in a literal it would turn this
// source round in an editor, which clang-tidy refuses.
const std::string RightToLeftOverride = {'\xE2', '\x80', '\xAE'};
// A service that was never started reports this exit code on Windows and
// under Wine alike.
constexpr char NeverStarted[] = "exit code 1077";

const std::string AutoRunningKey = Key("AutoRunning");
const std::string AutoStoppedKey = Key("AutoStopped");
const std::string AutoSkippedKey = Key("AutoSkipped");
const std::string TwoLinesKey = Key("TwoLines");

std::string Plugin()
{
    return PluginBeside(Exe());
}

// The first line without its performance data, and that data.
void SplitFirst(const std::string& first, std::string& summary, std::string& data)
{
    const std::size_t bar = first.find(" | ");
    summary = first.substr(0, bar);
    data = bar == std::string::npos ? std::string() : first.substr(bar + 3);
}

class Modes : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Register(StateKey, StateName);
        Start(StateKey, "4");
        AwaitState(StateKey, {SERVICE_RUNNING});
        Register(Key("Plain"), PlainName);

        Register(AutoRunningKey, AutoRunningName);
        Start(AutoRunningKey, "4");
        AwaitState(AutoRunningKey, {SERVICE_RUNNING});
        Register(AutoStoppedKey, AutoStoppedName);
        Register(AutoSkippedKey, AutoSkippedName);
        for (const std::string& key : {AutoRunningKey, AutoStoppedKey, AutoSkippedKey}) {
            ASSERT_EQ(SetStartType(key, SERVICE_AUTO_START), NoError) << key;
        }
    }
    static void TearDownTestSuite()
    {
        for (const std::string& key :
             {StateKey, Key("Plain"), AutoRunningKey, AutoStoppedKey, AutoSkippedKey}) {
            Remove(key);
        }
    }
};

// ---------------------------------------------------------------------------
// Several names in one call.

struct SeveralCase
{
    const char* name;
    friend void PrintTo(const SeveralCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string summary;
    std::string counts; // the performance data after the duration
    std::vector<std::string> lines;
};

class SeveralNames : public Modes, public testing::WithParamInterface<SeveralCase>
{
};

TEST_P(SeveralNames, SumUpThenListTheWorstFirst)
{
    const SeveralCase& row = GetParam();
    const ProgramRun run = RunProgram(Plugin(), row.arguments);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesOf(run.out, lines)) << run.out;
    std::string summary;
    std::string data;
    SplitFirst(lines[0], summary, data);
    EXPECT_EQ(summary, row.summary);
    EXPECT_TRUE(std::regex_match(data, std::regex("time=[0-9]+\\.[0-9]{3}s " + row.counts)))
        << data;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), row.lines);
}

const std::string NoSuch = std::string("UNKNOWN: \".") + NoSuchName + "\": " + NoSuchService;

// Each line names the key name a display name found.
std::string Found(const std::string& key)
{
    return " (" + key + ")";
}

const std::string PlainKey = Key("Plain");

INSTANTIATE_TEST_SUITE_P(
    Modes, SeveralNames,
    testing::Values(
        SeveralCase{"AllRunning", {"", StateName, AutoRunningName}, PluginOk,
                    "OK - 2 of 2 services running",
                    "running=2 not_running=0 ignored=0 excluded=0 unknown=0 missing=0",
                    {std::string("OK: \".") + StateName + "\" is active." + Found(StateKey),
                     std::string("OK: \".") + AutoRunningName + "\" is active." +
                         Found(AutoRunningKey)}},
        SeveralCase{"OneStopped", {"", StateName, PlainName}, PluginCritical,
                    std::string("CRITICAL - 1 of 2 services critical: \"") + PlainName + "\"",
                    "running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0",
                    {std::string("CRITICAL: \".") + PlainName + "\" is not active. (" + PlainKey +
                         ": stopped, " + NeverStarted + ")",
                     std::string("OK: \".") + StateName + "\" is active." + Found(StateKey)}},
        SeveralCase{"OneUnknown", {"", NoSuchName, StateName}, PluginUnknown,
                    std::string("UNKNOWN - 1 missing: \"") + NoSuchName + "\"",
                    "running=1 not_running=0 ignored=0 excluded=0 unknown=0 missing=1",
                    {NoSuch, std::string("OK: \".") + StateName + "\" is active." + Found(StateKey)}},
        SeveralCase{"StoppedUnknownAndRunning", {"", StateName, NoSuchName, PlainName},
                    PluginCritical,
                    std::string("CRITICAL - 1 of 2 services critical: \"") + PlainName +
                        "\". 1 missing: \"" + NoSuchName + "\"",
                    "running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=1",
                    {std::string("CRITICAL: \".") + PlainName + "\" is not active. (" + PlainKey +
                         ": stopped, " + NeverStarted + ")",
                     NoSuch, std::string("OK: \".") + StateName + "\" is active." + Found(StateKey)}},
        // Key names, in any case, beside a display name: one service, checked
        // once, under the name given first.
        SeveralCase{"KeyNames", {"", "brindleposte2estate", StateName, AutoRunningKey}, PluginOk,
                    "OK - 2 of 2 services running",
                    "running=2 not_running=0 ignored=0 excluded=0 unknown=0 missing=0",
                    {"OK: \".brindleposte2estate\" is active.",
                     "OK: \"." + AutoRunningKey + "\" is active."}},
        SeveralCase{"ExpectedStopped", {"-e", "stopped", "", PlainName, StateName},
                    PluginCritical,
                    std::string("CRITICAL - 1 of 2 services critical: \"") + StateName + "\"",
                    "running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0",
                    {std::string("CRITICAL: \".") + StateName + "\" is active. (" + StateKey +
                         ": running)",
                     std::string("OK: \".") + PlainName + "\" is not active. (" + PlainKey +
                         ": stopped, " + NeverStarted + ", start type manual)"}},
        // --include: every service whose name matches, as if named; a
        // pattern that matches none stands for a name that is no service.
        SeveralCase{"Included", {"-i", "brindlepost e2e auto r*", "-i", "*E2E Plain", ""},
                    PluginCritical,
                    std::string("CRITICAL - 1 of 2 services critical: \"") + PlainName + "\"",
                    "running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0",
                    {std::string("CRITICAL: \".") + PlainName + "\" is not active. (" + PlainKey +
                         ": stopped, " + NeverStarted + ")",
                     std::string("OK: \".") + AutoRunningName + "\" is active." +
                         Found(AutoRunningKey)}},
        SeveralCase{"IncludedNothingIsMissing",
                    {"--missing", "critical", "-i", "Brindlepost E2E Nothing*", "", StateName},
                    PluginCritical,
                    "CRITICAL - 1 missing: \"Brindlepost E2E Nothing*\"",
                    "running=1 not_running=0 ignored=0 excluded=0 unknown=0 missing=1",
                    {"CRITICAL: \"Brindlepost E2E Nothing*\" matches no service",
                     std::string("OK: \".") + StateName + "\" is active." + Found(StateKey)}}),
    RowName<SeveralCase>);

// One key name answers as the command's line does, with the name as given.
TEST_F(Modes, AKeyNameAloneIsTheCommandsLine)
{
    EXPECT_TRUE(IsAnswer(RunProgram(Plugin(), {"", StateKey}), PluginOk, "OK", true,
                         ResultText("", StateKey, ExitActive)));
}

TEST_F(Modes, ExpectedStoppedAndStoppedIsOk)
{
    EXPECT_TRUE(IsAnswer(RunProgram(Plugin(), {"--expect=stopped", "", PlainName}), PluginOk, "OK",
                         true,
                         ResultText("", PlainName, ExitNotActive) + " (" + PlainKey +
                             ": stopped, " + NeverStarted + ", start type manual)"));
}

// ---------------------------------------------------------------------------
// Every automatic service: ours that is stopped is the fault named, the
// running one and the one excluded by a pattern are not listed. What else
// the prefix holds is its own: the same check with all of ours excluded
// tells it apart.

struct Listed
{
    DWORD exitCode = 0;
    std::vector<std::string> critical; // the CRITICAL lines
    std::string text;
};

Listed Automatic(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {"--automatic"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("");
    const ProgramRun run = RunProgram(Plugin(), arguments);
    Listed listed;
    listed.exitCode = run.exitCode;
    listed.text = run.out;
    std::vector<std::string> lines;
    EXPECT_TRUE(LinesOf(run.out, lines)) << run.out;
    EXPECT_EQ(run.err, "");
    for (const std::string& line : lines) {
        if (line.rfind("CRITICAL: ", 0) == 0) {
            listed.critical.push_back(line);
        }
    }
    return listed;
}

TEST_F(Modes, EveryAutomaticServiceWithOursStoppedAndOneExcluded)
{
    const Listed ours = Automatic({"-x", "*AUTOSKIP*"});
    const Listed without = Automatic({"--exclude", "brindlepost e2e *", "-x", "BrindlepostE2E*"});
    const std::string stopped = std::string("CRITICAL: \".") + AutoStoppedName +
                                "\" is not active. (" + AutoStoppedKey + ": stopped, " +
                                NeverStarted + ")";
    std::vector<std::string> expected = without.critical;
    expected.push_back(stopped);
    std::vector<std::string> found = ours.critical;
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << ours.text;
    EXPECT_EQ(ours.exitCode, PluginCritical) << ours.text;
    for (const char* absent : {AutoSkippedName, AutoRunningName, PlainName}) {
        EXPECT_EQ(ours.text.find(absent), std::string::npos) << absent << " in " << ours.text;
    }
    EXPECT_EQ(without.text.find("Brindlepost E2E"), std::string::npos) << without.text;
    EXPECT_TRUE(std::regex_search(ours.text, std::regex(" excluded=1 "))) << ours.text;
}

// ---------------------------------------------------------------------------
// What a command line may hold.

// A lone surrogate cannot name any service: converted, it would become
// U+FFFD and could name another. It is refused before anything is asked.
TEST_F(Modes, ALoneSurrogateIsRefused)
{
    std::wstring line = L"check_brindlepost.exe \"\" \"Brindle ";
    line += static_cast<wchar_t>(0xD800);
    line += L" Check\"";
    const ProgramRun run = RunProgramWithCommandLine(Plugin(), line);
    EXPECT_TRUE(IsAnswer(run, PluginUnknown, "UNKNOWN", false,
                         "argument 2 is not valid UTF-16 (a lone surrogate at unit 8), no service "
                         "was asked"));
}

// Windows refuses a command line longer than 32,766 units (206); Wine's
// CreateProcessW cuts it to that many, and the plugin would answer for
// what is left. One that long is refused, saying it may have been cut.
TEST_F(Modes, ACommandLineCutByTheCallerIsRefused)
{
    std::wstring line = L"check_brindlepost.exe \"\"";
    while (line.size() < 40000) {
        line += L" \"Brindlepost E2E No Such Service\"";
    }
    const ProgramRun run = RunProgramWithCommandLine(Plugin(), line);
    if (!UnderWine()) {
        EXPECT_FALSE(run.started);
        constexpr DWORD FilenameExcedRange = 206; // the toolchain spells it 206l
        EXPECT_EQ(run.startError, FilenameExcedRange);
        return;
    }
    EXPECT_TRUE(IsAnswer(run, PluginUnknown, "UNKNOWN", false,
                         "the command line is 32766 characters long, the most a caller can pass: "
                         "it may have been cut, no service was asked"));
}

// A line feed in a name is shown, so the verdict stays on the first line;
// a right-to-left override left open is shown, so a viewer that follows it
// does not turn the rest of the line round. Each name is given on a UTF-16
// command line, as an agent passes it.
struct ShownNameCase
{
    const char* name;
    friend void PrintTo(const ShownNameCase& row, std::ostream* out) { *out << row.name; }
    std::string key;
    std::string display; // UTF-8
    std::string shown;
    std::string raw; // what must not reach the answer
};

class ShownNames : public Modes, public testing::WithParamInterface<ShownNameCase>
{
};

TEST_P(ShownNames, TheVerdictStaysOnOneLineAsWritten)
{
    const ShownNameCase& row = GetParam();
    const bool registered = RegisterFixture(row.key, row.display, CP_UTF8) == NoError;
    const std::wstring line =
        L"check_brindlepost.exe \"\" \"" + Widened(row.display, CP_UTF8) + L"\"";
    const ProgramRun run = RunProgramWithCommandLine(Plugin(), line);
    if (registered) {
        EXPECT_TRUE(IsAnswer(run, PluginCritical, "CRITICAL", true,
                             ResultText("", row.shown, ExitNotActive) +
                                 NeverStartedDetail(row.key)));
        Remove(row.key);
    } else {
        // A manager that refuses such a display name still gets asked for it.
        std::printf("the manager refused the display name: asked for one unknown instead\n");
        EXPECT_TRUE(IsAnswer(run, PluginUnknown, "UNKNOWN", true,
                             NoSuchService + MissingDetail(row.shown)));
    }
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.find(row.raw), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ShownNames,
    testing::Values(ShownNameCase{"LineFeed", TwoLinesKey, TwoLinesName, TwoLinesShown,
                                  "Two\nLines"},
                    ShownNameCase{"RightToLeftOverride", Key("Override"),
                                  "Brindlepost E2E Invoice " + RightToLeftOverride + "txt.exe",
                                  "Brindlepost E2E Invoice \xEF\xBF\xBDtxt.exe", RightToLeftOverride}),
    RowName<ShownNameCase>);

} // namespace
