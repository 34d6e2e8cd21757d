// The plugin's UTF-16 and UTF-8: what it refuses, what it converts, how it
// shows a name and how it matches a pattern.
#include "check/Output.h"
#include "check/Pattern.h"
#include "check/Text.h"
#include "services/PluginControl.h"
#include "tests/RowName.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Units = std::vector<WCHAR>;

// A row holds its units without an end, and LoneSurrogateAt gets a pointer and no length, so a
// zero unit has to close the text. The parameter is a copy, so the row itself stays as written.
Units Terminated(Units units)
{
    units.push_back(0);
    return units;
}

// The helper the later tests use to turn UTF-8 literals into terminated UTF-16. A refused
// conversion fails the calling test through EXPECT_TRUE but does not stop it, as ASSERT_TRUE
// cannot be used in a function that returns a value.
Units Utf16(const std::string& utf8)
{
    // One unit for each byte is always enough: one, two or three bytes become one unit and four
    // bytes become two. The extra one is for the terminator.
    std::vector<WCHAR> units(utf8.size() + 1);
    EXPECT_TRUE(ToUtf16(utf8.c_str(), units.data(), units.size())) << utf8;
    std::size_t length = 0;
    // ToUtf16 is asked only whether it succeeded, so the length comes from looking for the zero.
    // The vector starts out all zeros, which gives the loop an end for an empty text too.
    while (units[length] != 0) {
        ++length;
    }
    // The terminator stays inside the vector, so size() is one more than the text's length.
    // Whoever needs a count of units has to take size() - 1, as PlatformSaysSame does.
    units.resize(length + 1);
    return units;
}

struct SurrogateCase
{
    const char* name;
    friend void PrintTo(const SurrogateCase& row, std::ostream* out) { *out << row.name; }
    Units units;
    // The index, in units from the start, of the first surrogate without its partner, or
    // NoLoneSurrogate.
    std::size_t loneAt;
};

class Surrogates : public testing::TestWithParam<SurrogateCase>
{
};

TEST_P(Surrogates, OnlyAPairIsWellFormed)
{
    const Units text = Terminated(GetParam().units);
    EXPECT_EQ(LoneSurrogateAt(text.data()), GetParam().loneAt);
}

// A high surrogate needs a low one right after it. In HighAtTheEnd the unit after index 2 is the
// terminator, so 2 is reported. In TwoHighs the second and third units do form a pair, but the
// first is followed by another high, so the answer is 0. In PairThenLow units 0 and 1 use each
// other up and the low at 2 is left over.
INSTANTIATE_TEST_SUITE_P(
    Text, Surrogates,
    testing::Values(SurrogateCase{"Empty", {}, NoLoneSurrogate},
                    SurrogateCase{"Ascii", {'S', 'p', 'o', 'o', 'l'}, NoLoneSurrogate},
                    SurrogateCase{"Pair", {'a', 0xD83D, 0xDE00, 'b'}, NoLoneSurrogate},
                    SurrogateCase{"HighAtTheEnd", {'a', 'b', 0xD83D}, 2},
                    SurrogateCase{"HighBeforeAnother", {0xD83D, 'x'}, 0},
                    SurrogateCase{"LowAlone", {'a', 0xDE00, 'b'}, 1},
                    SurrogateCase{"TwoHighs", {0xD83D, 0xD83D, 0xDE00}, 0},
                    SurrogateCase{"PairThenLow", {0xD83D, 0xDE00, 0xDE00}, 2}),
    RowName<SurrogateCase>);

TEST(Text, Utf8AndUtf16RoundTripEveryLength)
{
    // One byte (A), two (e acute, omega), three (a right quotation mark) and
    // four (a face, a surrogate pair in UTF-16).
    const std::string text = "A\xC3\xA9\xCE\xA9\xE2\x80\x99\xF0\x9F\x98\x80";
    // Twelve bytes (1 + 2 + 2 + 3 + 4) become six units, the last character taking two, and the
    // terminator makes seven.
    const Units units = Utf16(text);
    EXPECT_EQ(units, (Units{'A', 0xE9, 0x3A9, 0x2019, 0xD83D, 0xDE00, 0}));
    char back[32];
    // Stops the test on a refusal, since the next line reads the buffer as a terminated string.
    ASSERT_TRUE(ToUtf8(units.data(), back, sizeof back));
    EXPECT_EQ(std::string(back), text);
}

// Both directions count the terminator as part of what must fit, and a refusal leaves an empty
// string rather than a part of the text.
TEST(Text, WhatDoesNotFitIsRefusedAndLeftEmpty)
{
    const Units units = Utf16("abc\xE2\x80\x99");
    // Three letters and a three-byte quotation mark are six bytes, seven with the terminator:
    // exactly this size. The next buffer is one byte short.
    char exact[7];
    EXPECT_TRUE(ToUtf8(units.data(), exact, sizeof exact));
    // Filled beforehand, so that the empty string expected below can only come from ToUtf8 writing
    // a terminator.
    char small[6] = "xxxxx";
    EXPECT_FALSE(ToUtf8(units.data(), small, sizeof small));
    EXPECT_STREQ(small, "");
    // Room for the three letters but not for the zero after them.
    WCHAR wide[3] = {'x', 'x', 'x'};
    EXPECT_FALSE(ToUtf16("abc", wide, 3));
    EXPECT_EQ(wide[0], 0);
}

TEST(Text, Utf16RefusesWhatIsNotUtf8)
{
    // In order: a lead byte with nothing after it, a lead byte before a plain character, two
    // overlong forms of a slash, an encoded surrogate (U+D800), a lead byte beyond Unicode's
    // range, U+110000 (one past the last code point), and a continuation byte on its own.
    for (const char* bad : {"\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF5\x80",
                            "\xF4\x90\x80\x80", "\x80"}) {
        // More units than any of these inputs has bytes, so a refusal is about the encoding and
        // not about room.
        WCHAR wide[8];
        EXPECT_FALSE(ToUtf16(bad, wide, 8)) << testing::PrintToString(std::string(bad));
    }
}

struct ShownCase
{
    const char* name;
    friend void PrintTo(const ShownCase& row, std::ostream* out) { *out << row.name; }
    std::string text;
    std::string shown;
};

class ShownAs : public testing::TestWithParam<ShownCase>
{
};

TEST_P(ShownAs, NothingEndsTheLineOrOpensPerformanceData)
{
    // Longer than any row's result, so a difference cannot come from the buffer cutting the text
    // short.
    char into[64];
    TextBuffer buffer = BufferOver(into, sizeof into);
    AppendShown(buffer, GetParam().text.c_str());
    EXPECT_EQ(std::string(into), GetParam().shown);
}

// Control characters become their pictures, U+2400 plus the code: a line feed, 0x0A, gives U+240A,
// which is E2 90 8A. Delete is outside that sum and has U+2421. Some literals are split before a B
// because it is a hexadecimal digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Text, ShownAs,
    testing::Values(
        ShownCase{"PlainStaysPlain", "Print Spooler", "Print Spooler"},
        ShownCase{"QuotesPercentsAndBackslashesStay", "a\"%s\\b", "a\"%s\\b"},
        ShownCase{"PipeIsSlash", "Bars | Pipe=1;2;3", "Bars / Pipe=1;2;3"},
        ShownCase{"LineFeedIsItsPicture", "Two\nLines", "Two\xE2\x90\x8ALines"},
        ShownCase{"CarriageReturnIsItsPicture", "A\rB", "A\xE2\x90\x8D" "B"},
        ShownCase{"TabIsItsPicture", "A\tB", "A\xE2\x90\x89" "B"},
        ShownCase{"DeleteIsItsPicture", "A\x7F", "A\xE2\x90\xA1"},
        ShownCase{"OtherUtf8Stays", "Brindle \xCE\xA9 \xE2\x80\x99", "Brindle \xCE\xA9 \xE2\x80\x99"}),
    RowName<ShownCase>);

// The characters that would turn a line round or hide in it, one row each
// as the agent would get it, between two letters, and their neighbours,
// which are kept.
struct HiddenCase
{
    const char* name;
    friend void PrintTo(const HiddenCase& row, std::ostream* out) { *out << row.name; }
    unsigned long point;
    bool hidden;
};

class Hidden : public testing::TestWithParam<HiddenCase>
{
};

TEST_P(Hidden, IsShownAsTheReplacementCharacter)
{
    // Four bytes at most for one character and a zero after them. As the array starts zeroed, the
    // encoded bytes can be used as a C string below.
    char point[5] = {};
    const std::size_t length = EncodeUtf8(GetParam().point, point);
    const std::string text = std::string("A") + point + "B";
    // The result is the hidden character's length in bytes, which tells a caller how far to skip,
    // or 0 for one that is kept. U+0085 gives 2 and U+200B gives 3.
    EXPECT_EQ(HiddenCharacterAt(point), GetParam().hidden ? length : 0U);
    // The first line and the long output have separate append functions, and both must hide the
    // same characters.
    for (const bool firstLine : {false, true}) {
        char into[32];
        TextBuffer buffer = BufferOver(into, sizeof into);
        if (firstLine) {
            AppendShownOnFirstLine(buffer, text.c_str());
        } else {
            AppendShown(buffer, text.c_str());
        }
        // The whole sequence becomes one U+FFFD, not one for each of its bytes. A kept character
        // must come through unchanged.
        EXPECT_EQ(std::string(into), GetParam().hidden ? "A\xEF\xBF\xBD" "B" : text)
            << (firstLine ? "on the first line" : "in the long output");
    }
}

// The kept rows mark the edges of the hidden ranges, such as U+200A before U+200B and U+2010 after
// U+200F, so a range that is one too wide fails here. For U+FFFD the shown text is the same
// whether it is kept or replaced, so only the check of HiddenCharacterAt tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Text, Hidden,
    testing::Values(HiddenCase{"NextLine", 0x85, true},
                    HiddenCase{"LastC1Control", 0x9F, true},
                    HiddenCase{"NoBreakSpaceStays", 0xA0, false},
                    HiddenCase{"ArabicSemicolonStays", 0x61B, false},
                    HiddenCase{"ArabicLetterMark", 0x61C, true},
                    HiddenCase{"HairSpaceStays", 0x200A, false},
                    HiddenCase{"ZeroWidthSpace", 0x200B, true},
                    HiddenCase{"ZeroWidthNonJoiner", 0x200C, true},
                    HiddenCase{"ZeroWidthJoiner", 0x200D, true},
                    HiddenCase{"LeftToRightMark", 0x200E, true},
                    HiddenCase{"RightToLeftMark", 0x200F, true},
                    HiddenCase{"HyphenStays", 0x2010, false},
                    HiddenCase{"LineSeparator", 0x2028, true},
                    HiddenCase{"ParagraphSeparator", 0x2029, true},
                    HiddenCase{"LeftToRightEmbedding", 0x202A, true},
                    HiddenCase{"RightToLeftEmbedding", 0x202B, true},
                    HiddenCase{"PopDirectionalFormatting", 0x202C, true},
                    HiddenCase{"LeftToRightOverride", 0x202D, true},
                    HiddenCase{"RightToLeftOverride", 0x202E, true},
                    HiddenCase{"NarrowNoBreakSpaceStays", 0x202F, false},
                    HiddenCase{"WordJoiner", 0x2060, true},
                    HiddenCase{"LeftToRightIsolate", 0x2066, true},
                    HiddenCase{"RightToLeftIsolate", 0x2067, true},
                    HiddenCase{"FirstStrongIsolate", 0x2068, true},
                    HiddenCase{"PopDirectionalIsolate", 0x2069, true},
                    HiddenCase{"SuperscriptZeroStays", 0x2070, false},
                    HiddenCase{"ByteOrderMark", 0xFEFF, true},
                    HiddenCase{"ReplacementCharacterStays", 0xFFFD, false},
                    HiddenCase{"NoncharacterFFFE", 0xFFFE, true},
                    HiddenCase{"NoncharacterFFFF", 0xFFFF, true},
                    HiddenCase{"EmojiStays", 0x1F600, false}),
    RowName<HiddenCase>);

// An override left open shows the rest of a line reversed in a viewer that
// follows it, so that this line would read as a ".txt" that is not active.
// A sequence cut off by the end of the text is not read past it.
TEST(Text, AnOpenOverrideCannotTurnTheLineRound)
{
    // U+202E as UTF-8, spelt out of its bytes: in a literal it would turn
    // this source round in an editor, which clang-tidy refuses.
    const std::string override = {'\xE2', '\x80', '\xAE'};
    char into[64];
    TextBuffer buffer = BufferOver(into, sizeof into);
    // A viewer that obeys the override would show "txt.exe" from right to left, as "exe.txt".
    AppendShown(buffer, ("\".Invoice " + override + "txt.exe\" is not active.").c_str());
    EXPECT_STREQ(into, "\".Invoice \xEF\xBF\xBDtxt.exe\" is not active.");
    // The first two bytes of U+202E, then its first alone. The terminator stands where the next
    // byte should be, so no hidden character is recognised.
    EXPECT_EQ(HiddenCharacterAt("\xE2\x80"), 0U);
    EXPECT_EQ(HiddenCharacterAt("\xE2"), 0U);
}

TEST(Text, ABufferCutsShortAndStaysTerminated)
{
    // Seven characters and the terminator.
    char into[8];
    TextBuffer buffer = BufferOver(into, sizeof into);
    Append(buffer, "abcd");
    // Four bytes are used, so three of the formatted "42-long tail" still fit. What does not fit
    // is dropped without an error.
    AppendFormat(buffer, "%d-%s", 42, "long tail");
    EXPECT_STREQ(into, "abcd42-");
    Append(buffer, "more");
    EXPECT_STREQ(into, "abcd42-");
    // Counts the bytes kept, without the terminator, and not the ones that were dropped.
    EXPECT_EQ(buffer.used, 7U);
}

struct PatternCase
{
    const char* name;
    friend void PrintTo(const PatternCase& row, std::ostream* out) { *out << row.name; }
    std::string pattern;
    std::string text;
    bool matches;
};

class Patterns : public testing::TestWithParam<PatternCase>
{
};

// A pattern has to cover the whole text, from its first character to its last, not just be found
// somewhere in it.
TEST_P(Patterns, StarAndQuestionMarkInAnyCase)
{
    const Units pattern = Utf16(GetParam().pattern);
    const Units text = Utf16(GetParam().text);
    EXPECT_EQ(MatchesPattern(pattern.data(), text.data()), GetParam().matches);
}

// StarBacktracks needs a second try: after "x" and "ab", the second star first takes "y" and the
// final "ab" matches too early, with "ab" left over. It then has to take "yab" to end with the
// text. In the emoji rows a question mark takes both units of a pair, so two question marks need
// two characters.
INSTANTIATE_TEST_SUITE_P(
    Text, Patterns,
    testing::Values(PatternCase{"Exact", "Spooler", "Spooler", true},
                    PatternCase{"AnyCase", "sPOOLER", "Spooler", true},
                    PatternCase{"NotAPrefix", "Spool", "Spooler", false},
                    PatternCase{"StarAtTheEnd", "Spool*", "Spooler", true},
                    PatternCase{"StarAtTheStart", "*update*", "Windows Update Medic", true},
                    PatternCase{"StarMatchesNothing", "Spooler*", "Spooler", true},
                    PatternCase{"StarAlone", "*", "", true},
                    PatternCase{"EmptyMatchesOnlyEmpty", "", "x", false},
                    PatternCase{"QuestionMarkIsOne", "Bit?", "Bits", true},
                    PatternCase{"QuestionMarkIsNotNone", "Bits?", "Bits", false},
                    PatternCase{"StarBacktracks", "*ab*ab", "xabyabab", true},
                    PatternCase{"StarBacktracksAndFails", "*ab*abc", "xabyabab", false},
                    // A character outside the BMP is one surrogate pair.
                    PatternCase{"QuestionMarkIsOneEmoji", "Brindle ?", "Brindle 😀", true},
                    PatternCase{"TwoQuestionMarksAreNotOneEmoji", "Brindle ??", "Brindle 😀",
                                false},
                    PatternCase{"QuestionMarkThenAnEmoji", "??x", "😀😁x", true},
                    PatternCase{"StarTakesAnEmojiWhole", "*😁", "😀😁", true},
                    PatternCase{"StarDoesNotSplitAnEmoji", "*?", "😀", true}),
    RowName<PatternCase>);

// Any case is the platform's: the letters of each row are compared by the
// platform's own function, through the seam the plugin calls, and the match
// must say what it says. Each language has a row that matches and a
// look-alike that does not (AnyCase.EachLanguageHasAMatchAndALookAlike).
struct AnyCaseCase
{
    const char* name;
    friend void PrintTo(const AnyCaseCase& row, std::ostream* out) { *out << row.name; }
    const char* language;
    std::string pattern;
    std::string text;
    // Must be what decides the row: everything else in the pattern has to match the text anyway.
    // In "ř?d" against "Ŕád" the question mark takes "á" and the "d" is equal, so the result rests
    // on "ř" and "Ŕ".
    std::string patternLetters; // the pattern without its wildcards
    std::string textLetters;    // what of the text those letters stand against
};

bool PlatformSaysSame(const std::string& first, const std::string& second)
{
    const Units one = Utf16(first);
    const Units two = Utf16(second);
    // The counts leave out the terminators, and TRUE asks for case to be ignored. A failed call
    // returns 0, which is not CSTR_EQUAL, so it would count as different.
    return ServiceControl::CompareStringOrdinal(one.data(), static_cast<int>(one.size() - 1),
                                                two.data(), static_cast<int>(two.size() - 1),
                                                TRUE) == CSTR_EQUAL;
}

// One list for both the parameterised test and the count for each language, so a row added here is
// covered by both. No row states whether it matches, as that is asked of the platform at run time.
const std::vector<AnyCaseCase>& AnyCaseRows()
{
    static const std::vector<AnyCaseCase> rows = {
        {"PolishZWithDotIsNotZWithCaron", "Polish", "ż*", "Žalúzie Služba", "ż", "Ž"},
        {"PolishZWithDotInAnyCase", "Polish", "ż*", "Żuraw Serwis", "ż", "Ż"},
        {"PolishCapitalsMatchSmall", "Polish", "ŁÓDŹ*", "Łódź Serwis", "ŁÓDŹ", "Łódź"},
        {"PolishLWithStrokeIsNotNWithAcute", "Polish", "ł", "Ń", "ł", "Ń"},
        {"CzechSmallMatchesCapital", "Czech", "žalúzie*", "Žalúzie Služba", "žalúzie", "Žalúzie"},
        {"CzechCaronIsNoPlainLetter", "Czech", "*služba", "Žalúzie SLUZBA", "služba", "SLUZBA"},
        {"CzechRWithCaronIsNotRWithAcute", "Czech", "ř?d", "Ŕád", "ř", "Ŕ"},
        {"GreekSigmaInAnyCase", "Greek", "σ*", "Σύστημα", "σ", "Σ"},
        {"GreekFinalSigma", "Greek", "*ς", "ΚΑΙΡΟΣ", "ς", "Σ"},
        {"GreekFinalAndMedialSigma", "Greek", "*ς", "καιροσ", "ς", "σ"},
        {"GreekTonosInAnyCase", "Greek", "ά*", "Άλφα", "ά", "Ά"},
        {"GreekTonosIsNoPlainAlpha", "Greek", "ά*", "Αλφα", "ά", "Α"},
        {"GermanSharpSInAWord", "German", "straße*", "STRAßE Dienst", "straße", "STRAßE"},
        {"GermanSharpSAndCapitalSharpS", "German", "*ß", "GROẞ", "ß", "ẞ"},
        {"GermanSharpSIsNotSS", "German", "straße", "STRASSE", "straße", "STRASSE"},
        {"TurkishIInAnyCase", "Turkish", "i*", "IP Helper", "i", "I"},
        {"TurkishDottedCapitalIsNotI", "Turkish", "İ*", "IP Helper", "İ", "I"},
        {"TurkishDottedCapitalAndSmallI", "Turkish", "İ*", "ip helper", "İ", "i"},
        {"TurkishDotlessSmallAndI", "Turkish", "ı*", "IP Helper", "ı", "I"},
        {"EmojiIsItself", "Emoji", "?😀*", "x😀y", "😀", "😀"},
        {"EmojiIsNotItsNeighbour", "Emoji", "?😀*", "x😁y", "😀", "😁"},
    };
    return rows;
}

class AnyCase : public testing::TestWithParam<AnyCaseCase>
{
};

TEST_P(AnyCase, IsWhatThePlatformSays)
{
    const Units pattern = Utf16(GetParam().pattern);
    const Units text = Utf16(GetParam().text);
    // The left side matches the whole text with wildcards, the right side compares only the
    // letters. For "ż*" against "Žalúzie Služba" the platform is asked about "ż" and "Ž" alone.
    EXPECT_EQ(MatchesPattern(pattern.data(), text.data()),
              PlatformSaysSame(GetParam().patternLetters, GetParam().textLetters));
}

INSTANTIATE_TEST_SUITE_P(Text, AnyCase, testing::ValuesIn(AnyCaseRows()), RowName<AnyCaseCase>);

// Whatever this platform's table says, each language's rows hold a match
// and a look-alike, so none of them tests only one side.
TEST(AnyCase, EachLanguageHasAMatchAndALookAlike)
{
    std::map<std::string, std::pair<int, int>> seen; // matches, look-alikes
    for (const AnyCaseCase& row : AnyCaseRows()) {
        // A reference, so that the increment reaches the map. A language seen for the first time
        // starts at zero for both counts.
        auto& counts = seen[row.language];
        ++(PlatformSaysSame(row.patternLetters, row.textLetters) ? counts.first : counts.second);
    }
    // A language whose rows were all removed would not appear in the loop below, and a misspelt
    // one would add an entry. This count catches both.
    EXPECT_EQ(seen.size(), 6U);
    for (const auto& [language, counts] : seen) {
        EXPECT_GT(counts.first, 0) << language;
        EXPECT_GT(counts.second, 0) << language;
    }
}

// Computer names and the like compare whole, by the same rule.
TEST(AnyCase, WholeTextsOfDifferentLengthsDiffer)
{
    const Units one = Utf16("Spooler");
    const Units two = Utf16("SPOOLERS");
    // The lengths passed set the end, not the terminator: the first seven units of "SPOOLERS"
    // equal "Spooler", and with the eighth included they differ.
    EXPECT_TRUE(SameInAnyCase(one.data(), 7, two.data(), 7));
    EXPECT_FALSE(SameInAnyCase(one.data(), 7, two.data(), 8));
}

} // namespace
