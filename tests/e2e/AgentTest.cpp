// check_brindlepost.exe as monitoring agents run it with one name: exit 0
// OK, 2 CRITICAL, 3 UNKNOWN, and one CR LF line of UTF-8, "STATE - " and
// then Brindlepost's own line (its detail line for a failed check), with
// "|" shown as "/", and its duration as performance data. It makes the
// check itself, so it needs nothing beside it.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr char QuotedName[] = "Brindle \"Quoted\" v1.2. Svc";
constexpr char BackslashName[] = "Brindle Ends In \\";
constexpr char OperatorsName[] = "Brindle & Co ^ <|> 100% !x! %PATH%";
constexpr char PipeName[] = "Bars | Pipe=1;2;3";
constexpr char SpacedBackslashesName[] = R"(Brindle \\" \ \\ )";
// Greek capital omega and a right single quotation mark, in UTF-8: no
// Western code page holds the first, and the OEM ones lack the second.
constexpr char NonWesternName[] = "Brindle \xCE\xA9 \xE2\x80\x99" "Check\xE2\x80\x99";
constexpr char Usage[] = "usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or "
                         "[OPTIONS] --include PATTERN COMPUTER [NAME...], or [OPTIONS] "
                         "--automatic COMPUTER, or --list COMPUTER";

std::string Misuse(const std::string& problem)
{
    return problem + ", " + Usage;
}

// A fixture stopped since it was registered, by its name and key suffix.
std::string Critical(const std::string& service, const char* key)
{
    return AsPluginShowsIt(ResultText("", service, ExitNotActive)) + NeverStartedDetail(Key(key));
}

std::string Running()
{
    return ResultText("", StateName, ExitActive) + RunningDetail(StateKey);
}

std::string Missing()
{
    return NoSuchService + MissingDetail(NoSuchName);
}

// The services every case here may name: one running, the others stopped.
class Plugin : public testing::Test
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
        Register(Key("NonWestern"), NonWesternName, CP_UTF8);
    }
    static void TearDownTestSuite()
    {
        Remove(StateKey);
        for (const auto& service : Stopped()) {
            Remove(service.first);
        }
        Remove(Key("NonWestern"));
    }
    static const std::map<std::string, std::string>& Stopped()
    {
        static const std::map<std::string, std::string> services = {
            {Key("Plain"), PlainName},         {Key("Quoted"), QuotedName},
            {Key("Backslash"), BackslashName}, {Key("Operators"), OperatorsName},
            {Key("Pipe"), PipeName},           {Key("EightBit"), EightBitName},
            {Key("Backslashes"), SpacedBackslashesName}};
        return services;
    }
};

struct PluginCase
{
    const char* name;
    friend void PrintTo(const PluginCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string state;
    std::string rest; // after the timestamp, or the whole text if unstamped
    bool stamped;
    bool throughCmd; // run by cmd.exe /c, as agents that run scripts do
};

class Answers : public Plugin, public testing::WithParamInterface<PluginCase>
{
};

TEST_P(Answers, InTheAgentsConvention)
{
    const PluginCase& row = GetParam();
    ProgramRun run;
    if (row.throughCmd) {
        std::string line = QuoteArgument(PluginBeside(Exe()));
        for (const std::string& argument : row.arguments) {
            line += " " + QuoteArgument(argument);
        }
        run = RunCmd(line);
    } else {
        run = RunProgram(PluginBeside(Exe()), row.arguments);
    }
    EXPECT_TRUE(IsAnswer(run, row.exitCode, row.state, row.stamped, row.rest));
}

INSTANTIATE_TEST_SUITE_P(
    Agents, Answers,
    testing::Values(
        PluginCase{"RunningIsOk", {"", StateName}, PluginOk, "OK",
                    Running(), true, false},
        PluginCase{"StoppedIsCritical", {"", PlainName}, PluginCritical, "CRITICAL",
                    Critical(PlainName, "Plain"), true, false},
        PluginCase{"ThroughCmdLikeAScriptAgent", {"-t", "30", "", PlainName}, PluginCritical,
                    "CRITICAL", Critical(PlainName, "Plain"), true, true},
        PluginCase{"ATimeoutThatIsNotReachedChangesNothing", {"--timeout=30", "", StateName},
                    PluginOk, "OK", Running(), true, false},
        PluginCase{"DoubleQuotesInTheName", {"", QuotedName}, PluginCritical, "CRITICAL",
                    Critical(QuotedName, "Quoted"), true, false},
        PluginCase{"NameEndingInABackslash", {"", BackslashName}, PluginCritical, "CRITICAL",
                    Critical(BackslashName, "Backslash"), true, false},
        PluginCase{"BackslashesBeforeQuotesAndSpaces", {"", SpacedBackslashesName},
                    PluginCritical, "CRITICAL", Critical(SpacedBackslashesName, "Backslashes"), true, false},
        PluginCase{"ShellAndExpansionCharactersStayText", {"", OperatorsName}, PluginCritical,
                    "CRITICAL", Critical(OperatorsName, "Operators"), true, false},
        PluginCase{"PipeIsShownAsSlash", {"", PipeName}, PluginCritical, "CRITICAL",
                    "\".Bars / Pipe=1\xEF\xBC\x9B" "2\xEF\xBC\x9B" "3\" is not active." +
                        NeverStartedDetail(Key("Pipe")),
                    true, false},
        PluginCase{"FailedCheckIsUnknownWithItsDetail", {"", NoSuchName}, PluginUnknown,
                    "UNKNOWN", Missing(), true, false},
        PluginCase{"MissingServiceNameIsUnknown", {""}, PluginUnknown, "UNKNOWN",
                    Misuse("too few arguments"), false, false},
        PluginCase{"NoArgumentsIsUnknown", {}, PluginUnknown, "UNKNOWN",
                    Misuse("too few arguments"), false, false},
        PluginCase{"OptionAfterTheNamesIsUnknown", {"", PlainName, "-t", "5"}, PluginUnknown,
                    "UNKNOWN", Misuse("options go before the names: -t"), false, false},
        PluginCase{"TimeoutJoinedToItsOption", {"-t5", "", StateName}, PluginOk, "OK",
                    Running(), true, false},
        PluginCase{"TimeoutNotANumberIsUnknown", {"-t", "ten", "", PlainName}, PluginUnknown,
                    "UNKNOWN", Misuse("not a timeout in whole seconds from 1 to 3600: ten"), false,
                    false},
        PluginCase{"TimeoutZeroIsUnknown", {"-t", "0", "", PlainName}, PluginUnknown, "UNKNOWN",
                    Misuse("not a timeout in whole seconds from 1 to 3600: 0"), false, false},
        PluginCase{"TimeoutNegativeIsUnknown", {"-t", "-1", "", PlainName}, PluginUnknown,
                    "UNKNOWN", Misuse("not a timeout in whole seconds from 1 to 3600: -1"), false,
                    false},
        PluginCase{"TimeoutAbsurdlyLargeIsUnknown", {"-t", "86400", "", PlainName},
                    PluginUnknown, "UNKNOWN",
                    Misuse("not a timeout in whole seconds from 1 to 3600: 86400"), false, false}),
    RowName<PluginCase>);

// The agents read UTF-8. The plugin asks the service manager in UTF-16, so
// a name that no Western code page holds reaches it whole, and comes back
// in the line as the same bytes.
TEST_F(Plugin, NameOutsideEveryWesternCodePageIsFoundAndWrittenAsUtf8)
{
    const ProgramRun run = RunProgram(PluginBeside(Exe()), {"", NonWesternName}, {}, CP_UTF8);
    EXPECT_TRUE(IsAnswer(run, PluginCritical, "CRITICAL", true, Critical(NonWesternName, "NonWestern")));
    EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, run.out.c_str(), -1, nullptr, 0),
              0)
        << "not UTF-8: " << run.out;
}

// An 8-bit name of the ANSI code page comes out in UTF-8, not in that page.
// Only its registration goes through the ANSI code page.
TEST_F(Plugin, EightBitNameIsWrittenAsUtf8)
{
    // The fixture's name was registered as code page 1252 spells it.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    }
    EXPECT_TRUE(IsAnswer(RunProgram(PluginBeside(Exe()), {"", "Brindle Caf\xC3\xA9"}, {}, CP_UTF8),
                         PluginCritical, "CRITICAL", true,
                         ResultText("", "Brindle Caf\xC3\xA9", ExitNotActive) +
                             NeverStartedDetail(Key("EightBit"))));
}

// A failed check's detail is the command's own detail line.
TEST_F(Plugin, FailedCheckCarriesTheCommandsDetailLine)
{
    const ProgramRun command = Check({"", NoSuchName});
    const std::string headline = Headline;
    ASSERT_EQ(command.out.compare(0, headline.size(), headline), 0) << command.out;
    Stamp stamp = 0;
    std::string detail;
    ASSERT_TRUE(ReadTimestamp(command.out.substr(headline.size()), stamp, detail)) << command.out;
    ASSERT_GE(detail.size(), 2U);
    EXPECT_TRUE(IsAnswer(RunProgram(PluginBeside(Exe()), {"", NoSuchName}), PluginUnknown,
                         "UNKNOWN", true,
                         detail.substr(0, detail.size() - 2) + MissingDetail(NoSuchName)));
}

// -h and -V: monitoring plugins end both with 3. The version is the one the
// exe's version resource names.
std::string ProductVersion(const std::string& exe)
{
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeA(exe.c_str(), &ignored));
    void* value = nullptr;
    UINT length = 0;
    if (block.empty() ||
        GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ==
            FALSE ||
        VerQueryValueA(block.data(), R"(\StringFileInfo\040904B0\ProductVersion)", &value,
                       &length) == FALSE) {
        return "(no version resource)";
    }
    return {static_cast<const char*>(value)};
}

TEST_F(Plugin, VersionIsTheVersionResourcesAndExitsThree)
{
    const std::string expected =
        "check_brindlepost " + ProductVersion(PluginBeside(Exe())) + "\n";
    for (const char* option : {"-V", "--version"}) {
        const ProgramRun run = RunProgram(PluginBeside(Exe()), {option});
        EXPECT_EQ(run.exitCode, PluginUnknown) << option;
        EXPECT_EQ(run.out, expected) << option;
        EXPECT_EQ(run.err, "") << option;
    }
}

TEST_F(Plugin, HelpGivesTheUsageTheOptionsAndTheExitCodes)
{
    for (const char* option : {"-h", "--help"}) {
        const ProgramRun run = RunProgram(PluginBeside(Exe()), {option});
        EXPECT_EQ(run.exitCode, PluginUnknown) << option;
        for (const char* part :
             {"Usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]\n",
              "-t, --timeout SECONDS", "-h, --help", "-V, --version", "0 OK", "2 CRITICAL",
              "3 UNKNOWN"}) {
            EXPECT_NE(run.out.find(part), std::string::npos) << part << " in " << run.out;
        }
        // Line feeds alone throughout, as monitoring plugins end lines.
        const auto lineFeeds = std::count(run.out.begin(), run.out.end(), '\n');
        EXPECT_GT(lineFeeds, 10) << run.out;
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
    }
}

// ---------------------------------------------------------------------------
// The plugin copied alone into an empty folder, as an administrator copies
// it into an agent's scripts folder: it needs nothing beside it.

struct AloneCase
{
    const char* name;
    friend void PrintTo(const AloneCase& row, std::ostream* out) { *out << row.name; }
    std::string service;
    DWORD exitCode;
    std::string state;
    std::string rest;
};

class Alone : public Plugin, public testing::WithParamInterface<AloneCase>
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
        ASSERT_NE(CopyFileA(PluginBeside(Exe()).c_str(), PluginCopy().c_str(), TRUE), FALSE)
            << GetLastError();
    }
    void TearDown() override
    {
        (void)DeleteFileA(PluginCopy().c_str());
        (void)RemoveDirectoryA(folder_.c_str());
    }
    [[nodiscard]] std::string PluginCopy() const { return folder_ + "check_brindlepost.exe"; }
    [[nodiscard]] const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

TEST_P(Alone, AnswersWithNothingBesideIt)
{
    const ProgramRun run = RunProgram(PluginCopy(), {"", GetParam().service}, Folder());
    EXPECT_TRUE(IsAnswer(run, GetParam().exitCode, GetParam().state, true, GetParam().rest));
}

INSTANTIATE_TEST_SUITE_P(
    Agents, Alone,
    testing::Values(AloneCase{"RunningIsOk", StateName, PluginOk, "OK",
                              Running()},
                    AloneCase{"StoppedIsCritical", PlainName, PluginCritical, "CRITICAL",
                              Critical(PlainName, "Plain")},
                    AloneCase{"UnknownNameIsUnknownWithTheDetail", NoSuchName, PluginUnknown,
                              "UNKNOWN", Missing()}),
    RowName<AloneCase>);

} // namespace
