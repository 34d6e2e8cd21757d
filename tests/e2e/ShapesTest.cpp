// check_brindlepost.exe against what the real service manager returns where
// the plugin once took another shape for granted: names in any case by the
// platform's own table, a service without a display name, a configuration
// past the documented 8 KB, a listing past the first buffer.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace
{

// Polish and Czech letters, in UTF-8: ż (U+017C) is no case of Ž (U+017D),
// one code point after it.
constexpr char ZaluzieName[] = "Žalúzie Služba";
const std::string ZaluzieKey = Key("Zaluzie");
const std::string NoDisplayKey = Key("NoDisplay");
constexpr wchar_t LongPathWide[] = L"Brindlepost E2E Long Path";
constexpr char LongPathName[] = "Brindlepost E2E Long Path";
const std::string LongPathKey = Key("LongPath");
// Its configuration comes to some 9 KB under Wine 8 (9,186 bytes on x64).
constexpr std::size_t LongPathCharacters = 4500;
constexpr char LineEnd[] = "\n";
// A service that was never started reports this exit code on Windows and
// under Wine alike.
constexpr char NeverStarted[] = "exit code 1077";

struct Answer
{
    DWORD exitCode = 0;
    std::vector<std::string> lines;
    std::string text;
};

// check_brindlepost.exe --automatic OPTIONS "" (arguments in UTF-8).
Answer Automatic(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {"--automatic"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("");
    const ProgramRun run = RunProgram(PluginBeside(Exe()), arguments, {}, CP_UTF8);
    Answer answer;
    answer.exitCode = run.exitCode;
    answer.text = run.out;
    EXPECT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.err, "");
    std::size_t start = 0;
    for (std::size_t end = run.out.find(LineEnd); end != std::string::npos;
         start = end + sizeof LineEnd - 1, end = run.out.find(LineEnd, start)) {
        answer.lines.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(start, run.out.size()) << run.out;
    return answer;
}

bool Holds(const Answer& answer, const std::string& line)
{
    return std::find(answer.lines.begin(), answer.lines.end(), line) != answer.lines.end();
}

std::string StoppedLine(const std::string& display, const std::string& key)
{
    return "CRITICAL: \"." + display + "\" is not active. (" + key + ": stopped, " +
           NeverStarted + ")";
}

class Shapes : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Register(ZaluzieKey, ZaluzieName, CP_UTF8);
        ASSERT_EQ(RegisterFixtureWithoutDisplayName(NoDisplayKey), NoError);
        ASSERT_EQ(RegisterFixtureAs(LongPathKey, LongPathWide, LongPathCharacters), NoError);
        for (const std::string& key : {ZaluzieKey, NoDisplayKey, LongPathKey}) {
            ASSERT_EQ(SetStartType(key, SERVICE_AUTO_START), NoError) << key;
        }
    }
    static void TearDownTestSuite()
    {
        for (const std::string& key : {ZaluzieKey, NoDisplayKey, LongPathKey}) {
            Remove(key);
        }
    }
};

// ż* leaves the stopped automatic service in the check, where a fold of its
// own once took ż for a case of Ž and answered OK; its own letters in
// another case leave it out.
TEST_F(Shapes, AnExclusionMatchesByThePlatformsCaseRule)
{
    const std::string stopped = StoppedLine(ZaluzieName, ZaluzieKey);
    const Answer kept = Automatic({"-x", "ż*"});
    EXPECT_EQ(kept.exitCode, PluginCritical) << kept.text;
    EXPECT_TRUE(Holds(kept, stopped)) << kept.text;
    for (const char* pattern : {"žalúzie*", "ŽALÚZIE SLUŽBA", "?alúzie?služba"}) {
        const Answer left = Automatic({"-x", pattern});
        EXPECT_FALSE(Holds(left, stopped)) << pattern << ": " << left.text;
        EXPECT_NE(left.lines.at(0).find(" excluded=1 "), std::string::npos)
            << pattern << ": " << left.text;
    }
}

// Wine 8 lists a service registered without a display name with a null
// one (Windows gives it its key name); the plugin faulted on it (exit 5),
// with any --exclude even before it looked at the service's state. It is
// shown by its key name, listed or named.
TEST_F(Shapes, AServiceWithoutADisplayNameIsShownByItsKeyName)
{
    // Its name is its key name: the line names no key beside it.
    const std::string stopped =
        std::string("CRITICAL: \".") + NoDisplayKey + "\" is not active. (stopped, " + NeverStarted + ")";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-x", "*no such*"}}) {
        const Answer answer = Automatic(options);
        EXPECT_EQ(answer.exitCode, PluginCritical) << answer.text;
        EXPECT_TRUE(Holds(answer, stopped)) << answer.text;
    }
    EXPECT_TRUE(IsAnswer(RunProgram(PluginBeside(Exe()), {"", NoDisplayKey}), PluginCritical,
                         "CRITICAL", true,
                         ResultText("", NoDisplayKey, ExitNotActive) + " (stopped, " +
                             NeverStarted + ")"));
}

// A configuration past QueryServiceConfig's documented 8 KB: Wine 8 answers
// ERROR_INSUFFICIENT_BUFFER with the size it needs, and the plugin, asking
// once, answered UNKNOWN (122) under --automatic and left out the start type
// under --expect stopped. Asked again at that size, it is read.
TEST_F(Shapes, AConfigurationPastEightKilobytesIsRead)
{
    const Answer listed = Automatic({});
    EXPECT_EQ(listed.exitCode, PluginCritical) << listed.text;
    EXPECT_TRUE(Holds(listed, StoppedLine(LongPathName, LongPathKey))) << listed.text;
    EXPECT_EQ(listed.text.find(std::string("UNKNOWN: \".") + LongPathName), std::string::npos)
        << listed.text;
    EXPECT_TRUE(IsAnswer(RunProgram(PluginBeside(Exe()), {"-e", "stopped", "", LongPathName}),
                         PluginOk, "OK", true,
                         ResultText("", LongPathName, ExitNotActive) + " (" + LongPathKey +
                             ": stopped, " + NeverStarted + ", start type automatic)"));
}

// A listing past 256 KB, made of few services: Wine 8 takes display names
// of any length (Windows refuses past 256 characters). Nine of 16,000
// characters list in some 570 KB; Wine answers the first call
// ERROR_MORE_DATA with nothing and the size of the whole, and the plugin,
// which made the same call again until -t, now asks once more at that size.
class WideListing : public testing::Test
{
protected:
    static constexpr int Count = 9;
    static constexpr std::size_t DisplayCharacters = 16000;
    static std::string KeyOf(int i) { return Key(("Wide" + std::to_string(i)).c_str()); }
    static std::string DisplayOf(int i)
    {
        return "Brindlepost E2E Wide " + std::to_string(i) + " " +
               std::string(DisplayCharacters, 'W');
    }
    static void SetUpTestSuite()
    {
        for (int i = 0; i < Count; ++i) {
            refused_ = RegisterFixture(KeyOf(i), DisplayOf(i));
            if (refused_ != NoError) {
                return;
            }
        }
        // One of them automatic: the fault the answer must name.
        ASSERT_EQ(SetStartType(KeyOf(0), SERVICE_AUTO_START), NoError);
    }
    static void TearDownTestSuite()
    {
        for (int i = 0; i < Count; ++i) {
            (void)RemoveFixture(KeyOf(i));
        }
    }
    static DWORD refused_;
};

DWORD WideListing::refused_ = NoError;

TEST_F(WideListing, IsReadWholeInTheSizeTheManagerAsks)
{
    if (refused_ != NoError) {
        GTEST_SKIP() << "the manager refused a display name of " << DisplayCharacters
                     << " characters (" << refused_ << "), as Windows does";
    }
    const Answer answer = Automatic({"-t", "20"});
    EXPECT_EQ(answer.exitCode, PluginCritical) << answer.text.substr(0, 400);
    EXPECT_TRUE(Holds(answer, StoppedLine(DisplayOf(0), KeyOf(0)))) << answer.text.substr(0, 400);
    EXPECT_EQ(answer.text.find("timed out"), std::string::npos) << answer.text.substr(0, 400);
}

} // namespace
