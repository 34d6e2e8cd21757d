/*
 * Checks two steps by table rows and a few single tests: AppendArgument, which builds a quoted
 * command line in a fixed wide buffer, and WriteAnswer, which turns a finished program's exit
 * status and output into one status line and a plugin code. The quoting tests carry the buffer and
 * its used count from call to call, as AppendArgument continues from both. The answer tests
 * capture what WriteAnswer prints and compare it whole, line end included.
 */
#include "check/Answer.h"
#include "tests/RowName.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One argument quoted as the C runtime splits it back: backslashes are
// literal but before a double quote, where each is doubled and the quote
// escaped; the closing quote counts as one.
struct QuoteCase
{
    const char* name;
    // GoogleTest finds this by argument lookup and prints the row's name on failure, not the raw
    // bytes of the struct.
    friend void PrintTo(const QuoteCase& row, std::ostream* out) { *out << row.name; }
    const wchar_t* argument;
    const wchar_t* quoted;
};

class QuoteTest : public testing::TestWithParam<QuoteCase>
{
};

TEST_P(QuoteTest, QuotesSoTheRuntimeSplitsItBackUnchanged)
{
    wchar_t line[64] = L"";
    std::size_t used = 0;
    // The capacity is counted in wide characters, here 64, not in bytes.
    ASSERT_TRUE(AppendArgument(line, sizeof line / sizeof line[0], used, GetParam().argument));
    EXPECT_EQ(std::wstring(line), GetParam().quoted);
    // The count leaves out the closing NUL: an empty argument gives 2, for its two quotes.
    EXPECT_EQ(used, std::wstring(GetParam().quoted).size());
}

// In BackslashesBeforeAQuote the two backslashes before the quote become four and the quote gains
// one of its own, so five stand before it. TrailingBackslash doubles its one, or it would escape
// the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Quoting, QuoteTest,
    testing::Values(QuoteCase{"Empty", L"", L"\"\""},
                    QuoteCase{"Spaces", L"Print Spooler", L"\"Print Spooler\""},
                    QuoteCase{"DoubleQuote", L"a\"b", L"\"a\\\"b\""},
                    QuoteCase{"BackslashesBeforeAQuote", L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
                    QuoteCase{"TrailingBackslash", L"ends\\", L"\"ends\\\\\""},
                    QuoteCase{"BackslashesElsewhereStayAsTheyAre", L"C:\\a b\\c", L"\"C:\\a b\\c\""},
                    QuoteCase{"ShellCharactersStayText", L"% ! & | < > ^", L"\"% ! & | < > ^\""},
                    QuoteCase{"EightBit", L"Caf\u00E9", L"\"Caf\u00E9\""}),
    RowName<QuoteCase>);

TEST(QuoteLine, ArgumentsAfterTheFirstFollowASpace)
{
    wchar_t line[64] = L"";
    std::size_t used = 0;
    ASSERT_TRUE(AppendArgument(line, 64, used, L"C:\\bp\\brindlepost.exe"));
    // An empty argument must still leave a pair of quotes, or the runtime would see one argument
    // fewer.
    ASSERT_TRUE(AppendArgument(line, 64, used, L""));
    ASSERT_TRUE(AppendArgument(line, 64, used, L"x y"));
    EXPECT_EQ(std::wstring(line), L"\"C:\\bp\\brindlepost.exe\" \"\" \"x y\"");
}

// A line that would not fit is refused whole: the command line as it was,
// never a name cut short.
TEST(QuoteLine, WhatDoesNotFitLeavesTheLineAsItWas)
{
    wchar_t line[12] = L"";
    std::size_t used = 0;
    ASSERT_TRUE(AppendArgument(line, 12, used, L"abc"));
    // This needs nine more characters: a space, two quotes, four letters and the last backslash
    // doubled. With the five already there and the NUL that makes 15, over the 12 there are.
    EXPECT_FALSE(AppendArgument(line, 12, used, L"defg\\"));
    EXPECT_EQ(std::wstring(line), L"\"abc\"");
    // The count must stay at 5 as well as the text, since the next append starts from it.
    EXPECT_EQ(used, 5U);
    // Exactly full: "abc" "de" and the NUL are twelve.
    EXPECT_TRUE(AppendArgument(line, 12, used, L"de"));
    EXPECT_EQ(std::wstring(line), L"\"abc\" \"de\"");
}

// What brindlepost.exe ended with and wrote, and what the agent must read.
struct AnswerCase
{
    const char* name;
    friend void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }
    // Unsigned, so a program that ended with -1 shows here as 0xFFFFFFFF.
    DWORD exitCode;
    std::string output;
    std::string answer;
    int code;
};

class AnswerTest : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(AnswerTest, OneLineInThePluginConvention)
{
    std::vector<char> output(GetParam().output.begin(), GetParam().output.end());
    // The length passed below leaves this NUL out. It also keeps the buffer from being empty in
    // the rows without output.
    output.push_back('\0');
    BeginCapture();
    const int code = WriteAnswer(GetParam().exitCode, output.data(), GetParam().output.size());
    EXPECT_EQ(EndCapture(), GetParam().answer);
    EXPECT_EQ(code, GetParam().code);
}

constexpr char Stamp[] = "2000/05/04 09:03:07:";

// Status 1 gives OK only together with a line: NoLineIsUnknown has status 1 and no output. For a
// failure the stamped second line is preferred, and the first is shown when no other follows. The
// pipe is replaced because in plugin output it starts the performance data, while %s must come
// through as plain text. Any other status is shown in decimal and hex, as 0xC0000005 is
// 3221225477.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(
        AnswerCase{"ActiveIsOk", 1, std::string(Stamp) + "\"SRV01.Print Spooler\" is active.\r\n",
                   std::string("OK - ") + Stamp + "\"SRV01.Print Spooler\" is active.\n", PluginOk},
        AnswerCase{"NotActiveIsCritical", 0, std::string(Stamp) + "\".W32Time\" is not active.\r\n",
                   std::string("CRITICAL - ") + Stamp + "\".W32Time\" is not active.\n",
                   PluginCritical},
        AnswerCase{"FailedIsUnknownWithTheDetailLine", 0xFFFFFFFF,
                   std::string("Brindlepost is failed.\r\n") + Stamp +
                       "GetServiceKeyName(The specified service does not exist(1060))\r\n",
                   std::string("UNKNOWN - ") + Stamp +
                       "GetServiceKeyName(The specified service does not exist(1060))\n",
                   PluginUnknown},
        AnswerCase{"PipeBecomesSlashAndNothingElseChanges", 0,
                   std::string(Stamp) + "\".Bars | Pipe=1;2;3 %s \\\"\" is not active.\r\n",
                   std::string("CRITICAL - ") + Stamp + "\".Bars / Pipe=1;2;3 %s \\\"\" is not active.\n",
                   PluginCritical},
        AnswerCase{"BareLineFeedEndsTheLineToo", 1, "x is active.\n", "OK - x is active.\n", PluginOk},
        AnswerCase{"NoLineIsUnknown", 1, "", "UNKNOWN - brindlepost.exe wrote no line\n",
                   PluginUnknown},
        AnswerCase{"FailedWithoutADetailLineShowsItsFirst", 0xFFFFFFFF, "Brindlepost is failed.\r\n",
                   "UNKNOWN - Brindlepost is failed.\n", PluginUnknown},
        AnswerCase{"OtherStatusIsUnknown", 0xC0000005, "",
                   "UNKNOWN - brindlepost.exe ended with status 3221225477 (0xC0000005), not 1, 0 "
                   "or -1\n",
                   PluginUnknown},
        AnswerCase{"TwoIsNotAnAnswerOfBrindlepost", 2, "x\r\n",
                   "UNKNOWN - brindlepost.exe ended with status 2 (0x00000002), not 1, 0 or -1\n",
                   PluginUnknown}),
    RowName<AnswerCase>);

} // namespace
