// check_brindlepost.exe's options for fleets against the real service
// manager: --list read back by a strict JSON reader of the suite's own and
// compared with what the manager itself lists, --problems against the same
// check without it, --per-service read by a performance-data reader of its
// own, and --start-type with names, --include and --automatic.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The path is worked out from the test program's own each time it is asked for, so the plugin
// under test has to lie where PluginBeside looks for it, whatever directory the tests are started
// from.
std::string Plugin()
{
    return PluginBeside(Exe());
}

// ---------------------------------------------------------------------------
// A strict JSON reader (RFC 8259): one value, nothing but white space around
// it, UTF-8 only, no control character inside a string, no duplicate member
// name, and no surrogate without its partner, escaped or not (RFC 7493's
// I-JSON: what PHP's json_decode, an Icinga Director import, refuses).
// Strings are kept as UTF-16, as the manager keeps names.

// The reader is recursive, as JSON nests; MostDepth bounds it.
// NOLINTBEGIN(misc-no-recursion)
struct Json
{
    // True and False are kinds of their own, so a flag carries no further field and a test on one
    // compares kinds alone. That also keeps false apart from null, a difference MatchesPlatform
    // depends on for flags the manager did not answer.
    enum class Kind
    {
        Null,
        False,
        True,
        Number,
        String,
        Array,
        Object,
    };
    // The kind says which of the other fields mean something: text for String and Number, items
    // for Array, names and values for Object. It is set before the content is read, so after a
    // failed read a value may hold a kind with only part of its content.
    Kind kind = Kind::Null;
    std::wstring text; // a string's units, a number as written
    std::vector<Json> items;
    std::vector<std::wstring> names; // an object's member names, in order
    // Runs parallel to names: values[i] belongs to names[i], and Object adds to both together only
    // after a member has been read whole. Code that has checked names may therefore index values
    // by the same positions.
    std::vector<Json> values;

    // A linear search for the exact UTF-16 units, with nullptr for an absent name and for a value
    // that is no object, whose names are empty. The pointer leads into values, so it holds only as
    // long as that vector is neither changed nor destroyed.
    [[nodiscard]] const Json* Member(const std::wstring& name) const
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return &values[i];
            }
        }
        return nullptr;
    }
};

class JsonReader
{
public:
    // The reader keeps a reference, not a copy, so the text must outlive it. The tests build it as
    // a temporary, call Read once and drop it, while the string belongs to the caller.
    explicit JsonReader(const std::string& text) : text_(text) {}

    // The whole text as one value; false with the reason where it is not JSON.
    bool Read(Json& value, std::string& problem)
    {
        // Reading starts at byte 0 and nothing resets at_ or problem_, so a reader serves for one
        // Read. Empty text gets past Space, finds no byte and fails in Number as "not a value".
        Space();
        bool read = Value(value, 0);
        if (read) {
            Space();
            // A value may end well before the text does. In "[] []" the first array is read whole
            // and at_ then stands on the second "[", byte 3, which is not the end, so the text is
            // refused although its first part is JSON.
            if (at_ != text_.size()) {
                read = Fail("text after the value");
            }
        }
        problem = problem_;
        return read;
    }

private:
    // The outermost value has depth 0 and each array or object adds one. Depth 64 is still taken,
    // so 65 containers may nest, and a value inside the 65th has depth 65 and is refused before
    // the recursion goes further.
    static constexpr int MostDepth = 64;

    bool Fail(const char* why)
    {
        // Only the first reason is kept, with the byte where reading stood at that moment.
        // Returning false lets a caller write "return Fail(...)", and the false then passes up
        // through each level of the recursion unchanged.
        if (problem_.empty()) {
            problem_ = std::string(why) + " at byte " + std::to_string(at_);
        }
        return false;
    }

    [[nodiscard]] int Next() const
    {
        // The byte is widened through unsigned char, so bytes from 0x80 up come out as 128 to 255
        // and cannot be taken for the -1 that means the end. With a signed char, 0xFF would turn
        // into -1 and look like the end of the text.
        return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1;
    }

    void Space()
    {
        // These four are the whole of JSON's white space. A library test such as isspace would
        // also let through vertical tab and form feed, which a strict reader must refuse. At the
        // end Next gives -1, so the loop stops there by itself.
        while (Next() == ' ' || Next() == '\t' || Next() == '\n' || Next() == '\r') {
            ++at_;
        }
    }

    bool Literal(const char* word)
    {
        const std::string expected = word;
        // compare takes at most what is left of the text, so a word cut short by the end differs
        // and fails rather than reading past it. What follows the word is the caller's to judge:
        // in "nullx" the word matches and the "x" is refused by whoever looks for a comma, a
        // bracket or the end.
        if (text_.compare(at_, expected.size(), expected) != 0) {
            return Fail("not a value");
        }
        at_ += expected.size();
        return true;
    }

    bool Value(Json& value, int depth)
    {
        if (depth > MostDepth) {
            return Fail("nested too deep");
        }
        // One byte is enough to choose the kind, and none is consumed here: Object, Array and
        // String step over their own opening byte. Whatever begins nothing else goes to Number,
        // the end of the text included, so a stray "'" or a "]" after a trailing comma is reported
        // as "not a value".
        switch (Next()) {
        case '{':
            return Object(value, depth);
        case '[':
            return Array(value, depth);
        case '"':
            value.kind = Json::Kind::String;
            return String(value.text);
        case 't':
            value.kind = Json::Kind::True;
            return Literal("true");
        case 'f':
            value.kind = Json::Kind::False;
            return Literal("false");
        case 'n':
            value.kind = Json::Kind::Null;
            return Literal("null");
        default:
            value.kind = Json::Kind::Number;
            return Number(value.text);
        }
    }

    bool Object(Json& value, int depth)
    {
        value.kind = Json::Kind::Object;
        ++at_;
        Space();
        // The empty object is settled before the loop. Inside the loop a name is required each
        // time, so after a comma a "}" fails as a name that is no string, which is how {"a":1,} is
        // refused.
        if (Next() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            Space();
            std::wstring name;
            if (Next() != '"') {
                return Fail("a member name must be a string");
            }
            if (!String(name)) {
                return false;
            }
            if (value.Member(name) != nullptr) {
                return Fail("a member name twice");
            }
            Space();
            if (Next() != ':') {
                return Fail("no ':' after a member name");
            }
            ++at_;
            Space();
            // The member is read into a value of its own and added once complete. Its depth is one
            // more than the object's, which is what makes the limit in Value count nesting and not
            // the number of members.
            Json member;
            if (!Value(member, depth + 1)) {
                return false;
            }
            value.names.push_back(name);
            value.values.push_back(member);
            Space();
            if (Next() == '}') {
                ++at_;
                return true;
            }
            if (Next() != ',') {
                return Fail("no ',' or '}' after a member");
            }
            ++at_;
        }
    }

    bool Array(Json& value, int depth)
    {
        value.kind = Json::Kind::Array;
        ++at_;
        Space();
        // As in Object, emptiness is tested once, before the loop. After a comma the loop goes
        // straight to Value, so a "]" there is no value and [1,] is refused.
        if (Next() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            Space();
            Json item;
            if (!Value(item, depth + 1)) {
                return false;
            }
            value.items.push_back(item);
            Space();
            if (Next() == ']') {
                ++at_;
                return true;
            }
            if (Next() != ',') {
                return Fail("no ',' or ']' after an element");
            }
            ++at_;
        }
    }

    // Takes as many digits as there are and tells whether there was at least one. It leaves at_ on
    // the first byte that is no digit, and sets no reason itself, since each caller has its own to
    // give.
    bool Digits()
    {
        const std::size_t from = at_;
        while (Next() >= '0' && Next() <= '9') {
            ++at_;
        }
        return at_ > from;
    }

    bool Number(std::wstring& number)
    {
        const std::size_t from = at_;
        if (Next() == '-') {
            ++at_;
        }
        // A leading zero stands alone: after "0" no further digit is taken. In "[01]" the number
        // read is "0", and Array then meets "1" where it needs a comma or a bracket, so the
        // refusal comes from there and not from here.
        if (Next() == '0') {
            ++at_;
        } else if (!Digits()) {
            return Fail("not a value");
        }
        if (Next() == '.') {
            ++at_;
            if (!Digits()) {
                return Fail("no digit after '.'");
            }
        }
        if (Next() == 'e' || Next() == 'E') {
            ++at_;
            if (Next() == '+' || Next() == '-') {
                ++at_;
            }
            if (!Digits()) {
                return Fail("no digit in the exponent");
            }
        }
        // The number is kept as the characters it was written with, "-1.5e3" for instance, and is
        // not converted, so no range or rounding comes into it. The bytes can be widened one by
        // one because the steps above let through nothing but ASCII.
        number.assign(text_.begin() + static_cast<std::ptrdiff_t>(from),
                      text_.begin() + static_cast<std::ptrdiff_t>(at_));
        return true;
    }

    bool Hex4(unsigned& unit)
    {
        unit = 0;
        // Exactly four digits are taken, each shifting the earlier ones up by four bits: "00e9"
        // gives 0, 0, 14 and then 14 * 16 + 9 = 233, which is 0xE9. A fifth hex digit would be
        // left in the string as an ordinary character.
        for (int i = 0; i < 4; ++i) {
            const int c = Next();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return Fail("not four hex digits after \\u");
            }
            unit = unit * 16 + digit;
            ++at_;
        }
        return true;
    }

    // One UTF-8 sequence, strictly: no overlong form, no surrogate, nothing
    // past U+10FFFF.
    bool Utf8(std::wstring& out)
    {
        const auto lead = static_cast<unsigned>(Next());
        unsigned length = 0;
        unsigned point = 0;
        unsigned least = 0;
        // The lead byte fixes the length, its own payload bits and the least code point such a
        // length may carry. 0x80 to 0xC1 are left out, as continuation bytes or leads that could
        // only begin overlong forms, and so is 0xF5 and up, which would pass U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return Fail("not UTF-8");
        }
        ++at_;
        for (unsigned i = 1; i < length; ++i) {
            const int c = Next();
            // The end of the text is -1 here and so falls below 0x80, which makes a sequence cut
            // short fail like one broken by a wrong byte. The offending byte is not consumed, so
            // the reason names its place.
            if (c < 0x80 || c > 0xBF) {
                return Fail("not UTF-8");
            }
            point = (point << 6) | (static_cast<unsigned>(c) & 0x3F);
            ++at_;
        }
        // The lead byte alone does not exclude everything. E0 80 80 comes to 0, below the 0x800 of
        // three bytes; ED A0 80 comes to 0xD800, a surrogate; F4 90 80 80 comes to 0x110000, past
        // the last code point.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return Fail("not UTF-8");
        }
        // Past the basic plane the point becomes a surrogate pair. F0 9F 9A A2 is U+1F6A2; less
        // 0x10000 that is 0xF6A2, whose upper ten bits are 0x3D and lower ten 0x2A2, giving D83D
        // and DEA2, the units a Windows wide string holds for it.
        if (point >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(point);
        }
        return true;
    }

    bool String(std::wstring& out)
    {
        // The caller has seen the opening quote, so it is stepped over without a test. Units are
        // appended to out, which callers pass empty, and a failure leaves there what was read so
        // far.
        ++at_;
        for (;;) {
            const int c = Next();
            if (c < 0) {
                return Fail("a string not closed");
            }
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return Fail("a control character in a string");
            }
            // This branch goes before the common step past the byte, because Utf8 has to see the
            // lead byte itself and moves at_ over the whole sequence.
            if (c >= 0x80) {
                if (!Utf8(out)) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<wchar_t>(c);
                continue;
            }
            // With the text ending after the backslash, Next gives -1 and the step after it moves
            // at_ one past the end. The default branch takes that step back before failing, so the
            // reason points at the byte after the backslash and at_ never stays beyond the text.
            const int escaped = Next();
            ++at_;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += static_cast<wchar_t>(escaped);
                break;
            case 'b':
                out += L'\b';
                break;
            case 'f':
                out += L'\f';
                break;
            case 'n':
                out += L'\n';
                break;
            case 'r':
                out += L'\r';
                break;
            case 't':
                out += L'\t';
                break;
            case 'u': {
                unsigned unit = 0;
                if (!Hex4(unit)) {
                    return false;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return Fail("a low surrogate alone");
                }
                out += static_cast<wchar_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (text_.compare(at_, 2, "\\u") != 0) {
                        return Fail("a high surrogate alone");
                    }
                    at_ += 2;
                    if (!Hex4(low)) {
                        return false;
                    }
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return Fail("a high surrogate alone");
                    }
                    out += static_cast<wchar_t>(low);
                }
                break;
            }
            default:
                --at_;
                return Fail("not an escape");
            }
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
    std::string problem_;
};
// NOLINTEND(misc-no-recursion)

// The reader itself: it must refuse what is not JSON, or the --list cases
// below prove nothing, and take what is.
struct JsonTextCase
{
    // The name becomes part of the test's name through RowName, and PrintTo shows it in place of
    // the whole row, so a failing text full of raw bytes does not land in the report.
    const char* name;
    friend void PrintTo(const JsonTextCase& row, std::ostream* out) { *out << row.name; }
    std::string text;
    bool valid;
};

class JsonReaderTest : public testing::TestWithParam<JsonTextCase>
{
};

TEST_P(JsonReaderTest, TakesJsonAndNothingElse)
{
    Json value;
    std::string problem;
    // The reason is streamed in for the case where valid JSON is refused. When a text is taken
    // that should not be, problem is empty and the test's name has to tell which text it was.
    EXPECT_EQ(JsonReader(GetParam().text).Read(value, problem), GetParam().valid) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Fleet, JsonReaderTest,
    testing::Values(
        JsonTextCase{"EmptyArray", "[\n]\n", true},
        JsonTextCase{"Object", R"({"a":"\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t","b":[true,false,null,-1.5e3]})",
                     true},
        JsonTextCase{"Utf8", "[\"\xCE\xA9\xE4\xB8\xAD\xF0\x9F\x9A\xA2\"]", true},
        JsonTextCase{"EscapedPair", R"(["\ud83d\ude00"])", true},
        JsonTextCase{"LoneHighSurrogateEscape", R"(["\ud800"])", false},
        JsonTextCase{"HighSurrogateBeforeAnother", R"(["\ud800\u0041"])", false},
        JsonTextCase{"LoneLowSurrogateEscape", R"(["a\udc00"])", false},
        JsonTextCase{"PairReversed", R"(["\ude00\ud83d"])", false},
        JsonTextCase{"Nothing", "", false},
        JsonTextCase{"TrailingComma", R"([{"a":1},])", false},
        JsonTextCase{"TrailingCommaInObject", R"({"a":1,})", false},
        JsonTextCase{"TwoValues", "[] []", false},
        JsonTextCase{"SingleQuotes", "['a']", false},
        JsonTextCase{"RawTab", "[\"a\tb\"]", false},
        JsonTextCase{"RawLineFeed", "[\"a\nb\"]", false},
        JsonTextCase{"BadEscape", R"(["\x41"])", false},
        JsonTextCase{"ShortUnicodeEscape", R"(["\u00e"])", false},
        JsonTextCase{"BackslashAtTheEnd", "[\"\\", false},
        JsonTextCase{"NotClosed", "[\"abc", false},
        JsonTextCase{"Overlong", "[\"\xC0\xAF\"]", false},
        JsonTextCase{"LoneContinuation", "[\"\x80\"]", false},
        JsonTextCase{"EncodedSurrogate", "[\"\xED\xA0\x80\"]", false},
        JsonTextCase{"Cp1252", "[\"Caf\xE9\"]", false},
        JsonTextCase{"LeadingZero", "[01]", false},
        JsonTextCase{"BareWord", "[nul]", false},
        JsonTextCase{"NoColon", R"({"a" 1})", false},
        JsonTextCase{"NameNotAString", "{a:1}", false},
        JsonTextCase{"DuplicateName", R"({"a":1,"a":2})", false}),
    RowName<JsonTextCase>);

// ---------------------------------------------------------------------------
// The fixtures.

const std::string RunningKey = Key("FleetRunning");
// The display name is written out while the key comes from Key. Rows name a service by either, and
// the patterns in the --include rows rely on these five names sharing the start "Brindlepost E2E
// Fleet ".
constexpr char RunningName[] = "Brindlepost E2E Fleet Running";
const std::string StoppedKey = Key("FleetStopped");
constexpr char StoppedName[] = "Brindlepost E2E Fleet Stopped";
const std::string PausedKey = Key("FleetPaused");
constexpr char PausedName[] = "Brindlepost E2E Fleet Paused";
const std::string DisabledKey = Key("FleetDisabled");
constexpr char DisabledName[] = "Brindlepost E2E Fleet Disabled";
const std::string AutoKey = Key("FleetAuto");
constexpr char AutoName[] = "Brindlepost E2E Fleet Auto";
// A key with a quote and an equals sign, which a label must escape; and two
// that differ only in the case of a letter outside ASCII, which Wine's
// manager (it folds ASCII case only) lets both exist.
const std::wstring QuoteKey = L"BrindlepostE2EFleet'Eq=1";
// It shares the common start of the fixtures' display names, so the rows that include "Brindlepost
// E2E Fleet *" have to exclude it with "*Quote Key", or their counts of lines and labels would be
// one too high.
constexpr char QuoteKeyName[] = "Brindlepost E2E Fleet Quote Key";
const std::wstring UpperTwinKey = L"BrindlepostE2EFleet\u00c4";
const std::wstring LowerTwinKey = L"BrindlepostE2EFleet\u00e4";

// What the plugin adds in its line for a fixture that was registered and not started. The
// --start-type rows build their expected answers with it, so those fixtures must not be started
// anywhere in the suite.
constexpr char NeverStarted[] = "exit code 1077";

// What a service with a hostile display name must come back as in --list.
struct HostileCase
{
    const char* name;
    friend void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }
    std::wstring key;
    std::wstring display;
};

// One table serves both the set-up, which registers each row, and the parameterised tests, which
// read it back, so a row added here needs nothing else. It is a local static and so is built at
// the first call, and later calls get the same rows.
const std::vector<HostileCase>& HostileServices()
{
    static const std::vector<HostileCase> rows = {
        {"DoubleQuotes", L"BrindlepostE2EFleetQuotes", L"Brindle \"Fleet\" \"\"Quoted\"\""},
        {"Backslashes", L"BrindlepostE2EFleetBackslashes", L"C:\\Fleet\\\\Back\\"},
        {"OnlyABackslash", L"BrindlepostE2EFleetBackslash", L"\\"},
        {"Tab", L"BrindlepostE2EFleetTab", L"Fleet\tTab"},
        {"LineEnds", L"BrindlepostE2EFleetLineEnds", L"Fleet\nLine\r\nFeed"},
        {"OtherControls", L"BrindlepostE2EFleetControls", L"\x01\x08\x0c\x1f\x7f end"},
        // Greek, Cyrillic, Chinese, Arabic, Devanagari and a ship (U+1F6A2,
        // a surrogate pair).
        {"SeveralScripts", L"BrindlepostE2EFleetScripts",
         L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac "
         L"\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 \u4e2d\u6587 "
         L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0939\u093f\u0928\u094d\u0926\u0940 "
         L"\U0001F6A2"},
        {"LoneSurrogate", L"BrindlepostE2EFleetSurrogate", std::wstring(L"Lone ") + L'\xD800' + L" unit"},
        {"Empty", L"BrindlepostE2EFleetEmpty", L""},
        {"KeyWithQuoteAndEquals", QuoteKey, Widened(QuoteKeyName, CP_ACP)},
        {"UpperTwin", UpperTwinKey, L"Brindlepost E2E Fleet Upper Twin"},
        {"LowerTwin", LowerTwinKey, L"Brindlepost E2E Fleet Lower Twin"},
    };
    return rows;
}

// A service whose configuration --list must give back: the account it
// runs as and the arguments after the fixture's command line.
struct ConfiguredCase
{
    const char* name;
    friend void PrintTo(const ConfiguredCase& row, std::ostream* out) { *out << row.name; }
    std::wstring key;
    std::wstring display;
    std::wstring arguments;
    const wchar_t* account; // nullptr: the manager's default
};

// As with the hostile names, this table feeds the registration, the removal and the tests. The
// long row exceeds the first buffer: 9000 units are 18000 bytes, against 8192 in
// ReadConfiguration, so both sides must ask a second time.
const std::vector<ConfiguredCase>& ConfiguredServices()
{
    static const std::vector<ConfiguredCase> rows = {
        {"DefaultAccount", L"BrindlepostE2EFleetDefaultAccount", L"Fleet Default Account", L"",
         nullptr},
        {"LocalServiceAccount", L"BrindlepostE2EFleetLocalService", L"Fleet Local Service", L"",
         L"NT AUTHORITY\\LocalService"},
        {"QuotedArguments", L"BrindlepostE2EFleetQuotedArguments", L"Fleet Quoted Arguments",
         L" --config \"C:\\Program Files\\Fleet\\a b.ini\" -k \\\\srv\\share\\", nullptr},
        // Past the 8 KB a configuration is first read with.
        {"PathPastTheFirstRead", L"BrindlepostE2EFleetLongPath", L"Fleet Long Path",
         L" --pad " + std::wstring(9000, L'p') + L" END", nullptr},
        {"LoneSurrogateInThePath", L"BrindlepostE2EFleetLonePath", L"Fleet Lone Path",
         std::wstring(L" --name ") + L'\xDC00' + L" \U0001F6A2 " + L'\xD800', nullptr},
        {"LoneSurrogateInTheKey", std::wstring(L"BrindlepostE2EFleetLoneKey") + L'\xD800',
         L"Fleet Lone Key", L"", nullptr},
    };
    return rows;
}

// What the manager refused to register, by key; the rows of such keys skip.
std::map<std::wstring, DWORD>& Refused()
{
    // Each set-up writes the result for each of its rows here, success included. Looking up a key
    // that was not written creates an entry of 0, so the answer means something only for keys of
    // the two tables.
    static std::map<std::wstring, DWORD> refused;
    return refused;
}

// The classes below derive from this one, and GoogleTest runs the static set-up and tear-down once
// for each test suite. The services are therefore registered before the first test of a suite and
// removed after its last, and the tests inside one suite share them and must leave them as they
// are.
class Fleet : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Register(RunningKey, RunningName);
        Start(RunningKey, "4");
        // The service reaches its state some time after the start was asked for. Without the wait,
        // a first test could find it still starting and see another state word and another level.
        AwaitState(RunningKey, {SERVICE_RUNNING});
        Register(PausedKey, PausedName);
        Start(PausedKey, "7");
        AwaitState(PausedKey, {SERVICE_PAUSED});
        // Registered but not started, like the two after it. Their stopped state and the text in
        // NeverStarted both depend on that.
        Register(StoppedKey, StoppedName);
        Register(DisabledKey, DisabledName);
        // A failed ASSERT leaves the set-up at once, so the services further down are then not
        // registered and the tests that look for them fail as well. The first failure reported is
        // the one to follow.
        ASSERT_EQ(SetStartType(DisabledKey, SERVICE_DISABLED), NoError);
        Register(AutoKey, AutoName);
        ASSERT_EQ(SetStartType(AutoKey, SERVICE_AUTO_START), NoError);
        for (const HostileCase& row : HostileServices()) {
            // The result is stored and not asserted, because a manager may refuse some of these
            // names or keys. Only the rows of a refused key skip then; the rest of the suite still
            // runs.
            Refused()[row.key] = RegisterStoppedFixtureW(row.key, row.display);
        }
        for (const ConfiguredCase& row : ConfiguredServices()) {
            Refused()[row.key] =
                RegisterStoppedFixtureW(row.key, row.display, row.arguments, row.account);
        }
    }
    static void TearDownTestSuite()
    {
        for (const std::string& key : {RunningKey, PausedKey, StoppedKey, DisabledKey, AutoKey}) {
            Remove(key);
        }
        for (const HostileCase& row : HostileServices()) {
            EXPECT_EQ(RemoveStoppedFixtureW(row.key), NoError);
        }
        for (const ConfiguredCase& row : ConfiguredServices()) {
            EXPECT_EQ(RemoveStoppedFixtureW(row.key), NoError);
        }
    }
    static bool Registered(const std::wstring& key, std::string& why)
    {
        // The reason is written whether or not the service is there, so a caller must use it only
        // when the answer is false.
        const DWORD error = Refused()[key];
        why = "the manager refused to register it (error " + std::to_string(error) + ")";
        return error == NoError;
    }
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t unit : text) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else {
            char escaped[16];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte takes a length of 0 for a wrong argument, so the empty string is
    // answered without calling it.
    if (text.empty()) {
        return {};
    }
    // The first call only measures, the second writes into a string of exactly that size. As the
    // length is passed explicitly, no terminating zero is counted or written, and the result holds
    // the text alone.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    return out;
}

// The text as --list is to give it: each surrogate without its partner as
// U+FFFD, and whether there was one.
std::wstring Replaced(const std::wstring& text, bool& replaced)
{
    std::wstring out;
    replaced = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const wchar_t unit = text[at];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // A high surrogate counts as paired only when the very next unit is a low one; the bound
        // is tested first, so a high one at the end is simply alone. For D800 0041 the first unit
        // becomes U+FFFD and the "A" is looked at on its own in the next turn.
        const bool pairs = high && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                           text[at + 1] <= 0xDFFF;
        // Both halves are copied and at is moved over the second. Without that step the low half
        // would be met alone in the next turn and replaced as well.
        if (pairs) {
            out += text.substr(at, 2);
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += L'\xFFFD';
            replaced = true;
        } else {
            out += unit;
        }
    }
    return out;
}

std::wstring Replaced(const std::wstring& text)
{
    // For callers that need the text but not whether it changed, above all for looking up a key in
    // Listing::byKey, where keys stand as listed.
    bool replaced = false;
    return Replaced(text, replaced);
}

// ---------------------------------------------------------------------------
// What the manager itself says of every Win32 service, per-user ones left
// out, as the plugin is to list them.

struct PlatformService
{
    std::wstring display;
    DWORD state = 0;
    DWORD startType = 0;
    // False when the service could not be opened or its configuration not read. MatchesPlatform
    // then expects null for the start type, both flags, the account and the path, so the defaults
    // beside it are never taken for real values.
    bool configRead = false;
    // The account and the command line, where the configuration gave them.
    bool accountGiven = false;
    std::wstring account;
    bool pathGiven = false;
    std::wstring path;
    // Whether QueryServiceConfig2W answered, and what.
    bool delayedAnswered = false;
    // Meaningful only with delayedAnswered. The pair keeps "the manager said no" apart from "the
    // manager did not say", which the listing must show as false and as null.
    bool delayed = false;
    bool triggersAnswered = false;
    bool triggers = false;
};

constexpr DWORD PerUserTypeBits = 0x40 | 0x80; // SERVICE_USER_SERVICE, its instances

void ReadConfiguration(SC_HANDLE manager, const std::wstring& key, PlatformService& service)
{
    SC_HANDLE handle = OpenServiceW(manager, key.c_str(), SERVICE_QUERY_CONFIG);
    // The service may refuse to be opened or be gone since it was enumerated. That is no failure
    // of the test: configRead stays false, and the listing is then expected to give null for what
    // could not be read.
    if (handle == nullptr) {
        return;
    }
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    // The first call may find the buffer too small and reports the size needed; the second call
    // does the reading in either case. After another error the buffer stays as it is, and
    // configRead follows from the second call alone.
    if (QueryServiceConfigW(handle, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed) == FALSE &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(needed);
    }
    if (QueryServiceConfigW(handle, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed) != FALSE) {
        // The strings in this structure lie in the same buffer, so they are copied into the
        // service before the buffer goes. Null pointers are recorded as "not given" and become
        // empty text, since a wstring must not be made from a null pointer.
        const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        service.configRead = true;
        service.startType = config->dwStartType;
        service.accountGiven = config->lpServiceStartName != nullptr;
        service.account = service.accountGiven ? config->lpServiceStartName : L"";
        service.pathGiven = config->lpBinaryPathName != nullptr;
        service.path = service.pathGiven ? config->lpBinaryPathName : L"";
    }
    std::vector<BYTE> more(8192);
    // A refusal of this level leaves delayedAnswered false and is no error: an older or different
    // manager may not know it. The same buffer serves the next level, which is why the answer is
    // read out before that call.
    if (QueryServiceConfig2W(handle, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, more.data(),
                             static_cast<DWORD>(more.size()), &needed) != FALSE) {
        service.delayedAnswered = true;
        service.delayed =
            reinterpret_cast<SERVICE_DELAYED_AUTO_START_INFO*>(more.data())->fDelayedAutostart !=
            FALSE;
    }
    if (QueryServiceConfig2W(handle, SERVICE_CONFIG_TRIGGER_INFO, more.data(),
                             static_cast<DWORD>(more.size()), &needed) != FALSE) {
        service.triggersAnswered = true;
        // SERVICE_TRIGGER_INFO, which the toolchain's headers lack, opens
        // with its count of triggers.
        DWORD triggers = 0;
        // The count is copied out as bytes, so neither the structure's declaration nor a cast to
        // it is needed. Only whether there are triggers matters, since the listing gives a flag
        // and no number.
        std::memcpy(&triggers, more.data(), sizeof triggers);
        service.triggers = triggers > 0;
    }
    (void)CloseServiceHandle(handle);
}

std::map<std::wstring, PlatformService> PlatformServices()
{
    std::map<std::wstring, PlatformService> services;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        // ADD_FAILURE marks the test as failed and goes on, which a function returning a value
        // needs: GoogleTest's ASSERT macros return without one. The caller gets an empty map and
        // will fail its comparisons too.
        ADD_FAILURE() << "OpenSCManagerW: " << GetLastError();
        return services;
    }
    std::vector<BYTE> buffer(std::size_t{256} * 1024);
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    while (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                 &resume, nullptr) == FALSE) {
        if (GetLastError() != ERROR_MORE_DATA) {
            ADD_FAILURE() << "EnumServicesStatusExW: " << GetLastError();
            break;
        }
        // On ERROR_MORE_DATA the manager reports the bytes still to come, so the old size plus
        // that holds the whole list: 256 KB with 40 KB left over becomes 296 KB. Services may be
        // added meanwhile, which is why this is a loop and not a second try.
        buffer.resize(buffer.size() + needed);
        // The enumeration starts again from the beginning, because the entries of the next call
        // overwrite those in the buffer. Going on from the resume handle would leave only the tail
        // of the list to read below.
        resume = 0;
    }
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        // Either bit marks a per-user service, the template or one of its instances, whatever
        // other type bits stand beside it. Leaving one in would make the whole listing differ from
        // the plugin's, which does not list them.
        if ((entries[i].ServiceStatusProcess.dwServiceType & PerUserTypeBits) != 0) {
            continue;
        }
        // The map is keyed by the manager's own units, before any replacement, and compares them
        // exactly, so two keys that differ only in case stay two services. The strings are copied
        // out of the buffer here for the same reason as in ReadConfiguration.
        PlatformService& service = services[entries[i].lpServiceName];
        service.display = entries[i].lpDisplayName != nullptr ? entries[i].lpDisplayName : L"";
        service.state = entries[i].ServiceStatusProcess.dwCurrentState;
        ReadConfiguration(manager, entries[i].lpServiceName, service);
    }
    (void)CloseServiceHandle(manager);
    return services;
}

// These words are the listing's own vocabulary. The tests also go the other way, trying the states
// from SERVICE_STOPPED to SERVICE_PAUSED until a word fits, so no two states may share one. A
// state outside the seven gives empty text.
const wchar_t* StateWordOf(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED:
        return L"stopped";
    case SERVICE_START_PENDING:
        return L"start_pending";
    case SERVICE_STOP_PENDING:
        return L"stop_pending";
    case SERVICE_RUNNING:
        return L"running";
    case SERVICE_CONTINUE_PENDING:
        return L"continue_pending";
    case SERVICE_PAUSE_PENDING:
        return L"pause_pending";
    case SERVICE_PAUSED:
        return L"paused";
    default:
        return L"";
    }
}

const wchar_t* StartTypeWordOf(DWORD startType)
{
    // Indexed by the manager's start type, 0 for boot up to 4 for disabled, so the order of the
    // words matters. Delayed start has no word here, as it is a field of its own in the listing. A
    // number past the table gives empty text instead of a read beyond it.
    const wchar_t* const words[] = {L"boot", L"system", L"automatic", L"manual", L"disabled"};
    return startType < 5 ? words[startType] : L"";
}

// A --list run read as JSON: the array, its objects by key (as listed:
// a lone surrogate as U+FFFD).
struct Listing
{
    ProgramRun run;
    Json array;
    // The pointers lead into array.items of the same object. A copied Listing would still point
    // into the one it came from, and a change to array would leave them dangling, so the tests
    // fill one in place and keep it to their end.
    std::map<std::wstring, const Json*> byKey;
};

// The computer in UTF-8, as an agent passes it.
testing::AssertionResult ReadListing(Listing& listing, const std::string& computer = "")
{
    // The computer always goes along, empty for this machine, since --list requires that argument.
    // The output is taken under the UTF-8 code page, which the reader then checks byte by byte.
    listing.run = RunProgram(Plugin(), {"--list", computer}, {}, CP_UTF8);
    if (!listing.run.started) {
        return testing::AssertionFailure() << "not started: " << listing.run.startError;
    }
    // Anything on the error stream fails the run even when the exit code is right, so a warning
    // beside good JSON does not go unnoticed.
    if (listing.run.exitCode != PluginOk || !listing.run.err.empty()) {
        return testing::AssertionFailure() << "exit code " << listing.run.exitCode << ", error "
                                           << listing.run.err << ", output " << listing.run.out;
    }
    std::string problem;
    if (!JsonReader(listing.run.out).Read(listing.array, problem)) {
        return testing::AssertionFailure() << "not JSON: " << problem << "\n" << listing.run.out;
    }
    if (listing.array.kind != Json::Kind::Array) {
        return testing::AssertionFailure() << "not an array: " << listing.run.out;
    }
    for (const Json& item : listing.array.items) {
        // An element that is no object gives a null pointer without asking it for members, so both
        // wrong shapes end in the one message below.
        const Json* key = item.kind == Json::Kind::Object ? item.Member(L"key") : nullptr;
        if (key == nullptr || key->kind != Json::Kind::String) {
            return testing::AssertionFailure() << "an element without a key: " << listing.run.out;
        }
        // emplace does not replace an entry, and its false tells of a repeated key. Keys stand
        // here as listed, so two that differ only in a lone surrogate would meet as well.
        if (!listing.byKey.emplace(key->text, &item).second) {
            return testing::AssertionFailure() << "the key " << Narrow(key->text) << " twice";
        }
    }
    return testing::AssertionSuccess();
}

// The order is part of what is tested, and MatchesPlatform addresses the values by these
// positions: 0 for the key up to 9 for "replaced". A field added or moved here needs the same
// change there.
const std::vector<std::wstring>& ListFields()
{
    static const std::vector<std::wstring> fields = {
        L"key",      L"display_name", L"state",   L"start_type", L"delayed_start",
        L"triggers", L"computer",     L"account", L"path",       L"replaced"};
    return fields;
}

// An account or a command line: as the manager gave it, each lone surrogate
// as U+FFFD; null where it gave none.
bool IsText(const Json& value, bool given, const std::wstring& text, bool& replaced)
{
    // Cleared first, so that text the manager did not give counts as unchanged. The caller later
    // builds the expected "replaced" list from this flag and from nothing the plugin said.
    replaced = false;
    if (!given) {
        return value.kind == Json::Kind::Null;
    }
    return value.kind == Json::Kind::String && value.text == Replaced(text, replaced);
}

// One object against what the manager says of that service, listed for
// the computer named so.
testing::AssertionResult MatchesPlatform(const Json& object, const std::wstring& key,
                                         const PlatformService& service,
                                         const std::wstring& computer = L"")
{
    // This comes first because the rest indexes object.values from 0 to 9. Equal names mean ten
    // members, and as names and values grow together, the positions are there. A value that is no
    // object has no names and ends here too.
    if (object.names != ListFields()) {
        return testing::AssertionFailure() << Narrow(key) << ": not the fields, in order";
    }
    const auto isString = [](const Json& value, const std::wstring& text) {
        return value.kind == Json::Kind::String && value.text == text;
    };
    // Three outcomes from two flags: unanswered must be null, and answered must be true or false
    // as the manager said. A plugin that wrote false for "not known" would fail here.
    const auto isFlag = [](const Json& value, bool answered, bool flag) {
        return answered ? value.kind == (flag ? Json::Kind::True : Json::Kind::False)
                        : value.kind == Json::Kind::Null;
    };
    bool keyReplaced = false;
    bool displayReplaced = false;
    // The comparison does two jobs: it checks the field and notes in keyReplaced whether a
    // surrogate was replaced, for the list at the end. The display name, account and path do the
    // same.
    if (!isString(object.values[0], Replaced(key, keyReplaced))) {
        return testing::AssertionFailure() << Narrow(key) << ": key " << Narrow(object.values[0].text);
    }
    if (!isString(object.values[1], Replaced(service.display, displayReplaced))) {
        return testing::AssertionFailure() << Narrow(key) << ": display_name "
                                           << Narrow(object.values[1].text) << ", not "
                                           << Narrow(service.display);
    }
    if (!isString(object.values[2], StateWordOf(service.state))) {
        return testing::AssertionFailure() << Narrow(key) << ": state "
                                           << Narrow(object.values[2].text) << ", not "
                                           << Narrow(StateWordOf(service.state));
    }
    // The word is compared only when the configuration was read. Otherwise null is required, so an
    // invented start type for a service that could not be opened is a mismatch.
    const bool startType = service.configRead ? isString(object.values[3], StartTypeWordOf(service.startType))
                                              : object.values[3].kind == Json::Kind::Null;
    if (!startType) {
        return testing::AssertionFailure() << Narrow(key) << ": start_type "
                                           << Narrow(object.values[3].text);
    }
    // The flags count as answered only where the configuration was read as well. If the basic read
    // failed but one of the optional levels succeeded, null is still expected.
    if (!isFlag(object.values[4], service.configRead && service.delayedAnswered, service.delayed) ||
        !isFlag(object.values[5], service.configRead && service.triggersAnswered,
                service.triggers)) {
        return testing::AssertionFailure() << Narrow(key) << ": delayed_start or triggers is not "
                                           << "what the manager answered";
    }
    if (!isString(object.values[6], computer)) {
        return testing::AssertionFailure() << Narrow(key) << ": computer "
                                           << Narrow(object.values[6].text) << ", not "
                                           << Narrow(computer);
    }
    bool accountReplaced = false;
    if (!IsText(object.values[7], service.configRead && service.accountGiven, service.account,
                accountReplaced)) {
        return testing::AssertionFailure() << Narrow(key) << ": account "
                                           << Narrow(object.values[7].text) << ", not "
                                           << Narrow(service.account);
    }
    bool pathReplaced = false;
    if (!IsText(object.values[8], service.configRead && service.pathGiven, service.path,
                pathReplaced)) {
        // Both paths are cut to 200 units in the message alone, since a command line here can run
        // to thousands. The comparison before it used the whole text.
        return testing::AssertionFailure() << Narrow(key) << ": path "
                                           << Narrow(object.values[8].text.substr(0, 200))
                                           << ", not " << Narrow(service.path.substr(0, 200));
    }
    // "replaced" names the fields that held a lone surrogate, in the
    // object's order, and no other.
    const std::pair<bool, const wchar_t*> held[] = {{keyReplaced, L"key"},
                                                    {displayReplaced, L"display_name"},
                                                    {accountReplaced, L"account"},
                                                    {pathReplaced, L"path"}};
    // Built from the manager's text, in the order of the held table. A service whose path has two
    // lone surrogates is expected to name "path" once, because the entry is for the field and not
    // for each unit.
    std::vector<std::wstring> expected;
    for (const auto& field : held) {
        if (field.first) {
            expected.emplace_back(field.second);
        }
    }
    const Json& marked = object.values[9];
    std::vector<std::wstring> named;
    for (const Json& item : marked.items) {
        // An item that is no string gets a placeholder that equals no field's name, so it cannot
        // slip through the comparison.
        named.push_back(item.kind == Json::Kind::String ? item.text : L"(not a string)");
    }
    // The kind is tested beside the names, because null or a string has no items either and would
    // otherwise equal an empty list. With nothing replaced, the member must still be an empty
    // array.
    if (marked.kind != Json::Kind::Array || named != expected) {
        std::string list;
        for (const std::wstring& name : named) {
            list += " " + Narrow(name);
        }
        return testing::AssertionFailure() << Narrow(key) << ": replaced is [" << list << " ]";
    }
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// --list.

// The whole listing: strict JSON, one object a line, exactly the services the
// manager lists, each as the manager describes it.
TEST_F(Fleet, ListIsStrictJsonOfEveryServiceAsTheManagerHasIt)
{
    Listing listing;
    ASSERT_TRUE(ReadListing(listing));
    // Read after the plugin has run, so the two are moments apart. The set of services is expected
    // to be the same in both; the states of those not ours may differ, which is allowed for
    // further down.
    const std::map<std::wstring, PlatformService> platform = PlatformServices();
    std::vector<std::wstring> listed;
    std::vector<std::wstring> expected;
    for (const auto& entry : listing.byKey) {
        listed.push_back(entry.first);
    }
    expected.reserve(platform.size());
    for (const auto& entry : platform) {
        expected.push_back(Replaced(entry.first));
    }
    // listed comes out of a map and is in order already. expected was in order by the original
    // keys, and a replacement can change that: U+FFFD sorts after the surrogates it stands for.
    std::sort(expected.begin(), expected.end());
    // An ASSERT and not an EXPECT, because the loop below looks keys up with operator[] and
    // follows the pointer. For an absent key that would be a null pointer.
    ASSERT_EQ(listed, expected);
    for (const auto& entry : platform) {
        // Wine's own services may start or stop between the two readings;
        // ours stay as they are, and are compared in whole by the rows below.
        PlatformService service = entry.second;
        const Json& object = *listing.byKey[Replaced(entry.first)];
        // For a service without the fixtures' prefix the state is taken from the listing, provided
        // it is one of the known words. An unknown word leaves the manager's state in place and so
        // still fails. sizeof counts the terminating zero, hence the 1 taken off.
        if (entry.first.compare(0, sizeof FixturePrefix - 1, Widened(FixturePrefix, CP_ACP)) != 0 &&
            object.values.size() > 2 && object.values[2].kind == Json::Kind::String) {
            for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state) {
                if (object.values[2].text == StateWordOf(state)) {
                    service.state = state;
                }
            }
        }
        EXPECT_TRUE(MatchesPlatform(object, entry.first, service));
    }
    // "[", an object a line (each but the last followed by ","), "]".
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesOf(listing.run.out, lines)) << listing.run.out;
    // One line for each object and two for the brackets. This also shows that no object is spread
    // over several lines, whatever line ends its display name holds, since those must be escaped.
    ASSERT_EQ(lines.size(), listing.array.items.size() + 2);
    EXPECT_EQ(lines.front(), "[");
    EXPECT_EQ(lines.back(), "]");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The last object ends in "}" and the others in "},". With three objects there are five
        // lines: for i = 1 and 2, i + 2 is below 5 and two characters are compared, while for i =
        // 3 it is not and one is.
        EXPECT_TRUE(line.rfind("{\"key\":", 0) == 0 &&
                    line.substr(line.size() - (i + 2 < lines.size() ? 2 : 1)) ==
                        (i + 2 < lines.size() ? "}," : "}"))
            << line;
    }
}

struct FixtureCase
{
    const char* name;
    friend void PrintTo(const FixtureCase& row, std::ostream* out) { *out << row.name; }
    std::string key;
    std::string display;
    // State and start type are given as the words of the listing, not as the manager's numbers,
    // and the test turns them back through StateWordOf and StartTypeWordOf. A misspelt word finds
    // no number and ends in a mismatch.
    const wchar_t* state;
    const wchar_t* startType;
};

// Fleet brings the services and is already a testing::Test, so only WithParamInterface is added
// for the rows. Deriving from TestWithParam as well would bring in testing::Test a second time.
class ListedFixture : public Fleet, public testing::WithParamInterface<FixtureCase>
{
};

// Each of our fixtures, field by field: the state and start type it was
// given; delayed start and triggers as the manager answers them (Wine 8
// answers neither: null).
TEST_P(ListedFixture, IsTheObjectOfWhatItWasGiven)
{
    const FixtureCase& row = GetParam();
    Listing listing;
    ASSERT_TRUE(ReadListing(listing));
    const std::wstring key = Widened(row.key, CP_ACP);
    // Must stop the test when the key is absent or the next line would follow a null pointer. The
    // keys of these fixtures hold no surrogate, so they are looked up without Replaced.
    ASSERT_EQ(listing.byKey.count(key), 1U) << listing.run.out;
    const Json& object = *listing.byKey[key];
    // What the row states is put in from the row: display name, state and start type. Only what it
    // does not state is taken from the manager below, so a fault in the manager's reading of those
    // three cannot hide one in the plugin's.
    PlatformService given;
    given.display = Widened(row.display, CP_ACP);
    given.configRead = true;
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state) {
        if (std::wstring(StateWordOf(state)) == row.state) {
            given.state = state;
        }
    }
    for (DWORD type = 0; type < 5; ++type) {
        if (std::wstring(StartTypeWordOf(type)) == row.startType) {
            given.startType = type;
        }
    }
    const PlatformService platform = PlatformServices()[key];
    given.delayedAnswered = platform.delayedAnswered;
    given.delayed = platform.delayed;
    given.triggersAnswered = platform.triggersAnswered;
    given.triggers = platform.triggers;
    given.accountGiven = platform.accountGiven;
    given.account = platform.account;
    given.pathGiven = platform.pathGiven;
    given.path = platform.path;
    EXPECT_TRUE(MatchesPlatform(object, key, given));
    if (UnderWine()) {
        // Wine 8's QueryServiceConfig2W knows neither level.
        EXPECT_EQ(object.values[4].kind, Json::Kind::Null);
        EXPECT_EQ(object.values[5].kind, Json::Kind::Null);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fleet, ListedFixture,
    testing::Values(FixtureCase{"Running", RunningKey, RunningName, L"running", L"manual"},
                    FixtureCase{"Paused", PausedKey, PausedName, L"paused", L"manual"},
                    FixtureCase{"Stopped", StoppedKey, StoppedName, L"stopped", L"manual"},
                    FixtureCase{"Disabled", DisabledKey, DisabledName, L"stopped", L"disabled"},
                    FixtureCase{"Automatic", AutoKey, AutoName, L"stopped", L"automatic"}),
    RowName<FixtureCase>);

class ListedHostileName : public Fleet, public testing::WithParamInterface<HostileCase>
{
};

// The fields of a fixture registered stopped and on demand, as given: its
// names, and the rest as the manager reads it.
PlatformService RegisteredStopped(const std::wstring& key, const std::wstring& display)
{
    // The manager's record supplies account, path and the two flags, and the lines below overwrite
    // what the registration fixed. configRead is set to true whatever was read, so a listing that
    // gives null for the start type of one of our own services fails.
    PlatformService given = PlatformServices()[key];
    given.display = display;
    given.state = SERVICE_STOPPED;
    given.startType = SERVICE_DEMAND_START;
    given.configRead = true;
    return given;
}

// A hostile name comes back unit for unit, in JSON a strict reader takes: a
// lone surrogate as U+FFFD, the field named in "replaced".
TEST_P(ListedHostileName, ComesBackUnitForUnit)
{
    const HostileCase& row = GetParam();
    std::string why;
    if (!Registered(row.key, why)) {
        GTEST_SKIP() << why;
    }
    Listing listing;
    ASSERT_TRUE(ReadListing(listing));
    // The key itself may hold a lone surrogate, so it is looked up as it is listed, while
    // MatchesPlatform gets the original and works out for itself that "key" belongs in "replaced".
    ASSERT_EQ(listing.byKey.count(Replaced(row.key)), 1U) << listing.run.out;
    const Json& object = *listing.byKey[Replaced(row.key)];
    EXPECT_TRUE(MatchesPlatform(object, row.key, RegisteredStopped(row.key, row.display)));
}

INSTANTIATE_TEST_SUITE_P(Fleet, ListedHostileName, testing::ValuesIn(HostileServices()),
                         RowName<HostileCase>);

class ListedConfiguration : public Fleet, public testing::WithParamInterface<ConfiguredCase>
{
};

// The account and the command line a service was registered with come back
// unit for unit, a lone surrogate as U+FFFD and named, whatever their length.
TEST_P(ListedConfiguration, IsWhatTheServiceWasGiven)
{
    const ConfiguredCase& row = GetParam();
    std::string why;
    if (!Registered(row.key, why)) {
        GTEST_SKIP() << why;
    }
    Listing listing;
    ASSERT_TRUE(ReadListing(listing));
    ASSERT_EQ(listing.byKey.count(Replaced(row.key)), 1U) << listing.run.out;
    const Json& object = *listing.byKey[Replaced(row.key)];
    // The path is then replaced by the command line the registration was given, and the account
    // likewise where the row names one. For these the plugin is measured against the input and not
    // against the manager's reading of it. A row without an account keeps what the manager
    // reports.
    PlatformService given = RegisteredStopped(row.key, row.display);
    given.pathGiven = true;
    given.path = StoppedFixtureCommandLine(row.arguments);
    if (row.account != nullptr) {
        given.accountGiven = true;
        given.account = row.account;
    }
    EXPECT_TRUE(MatchesPlatform(object, row.key, given));
    // The comparison before this is an EXPECT and lets the test go on after a mismatch, so the
    // size is asserted before positions 7 and 8 are read for the printed line.
    ASSERT_EQ(object.values.size(), ListFields().size());
    std::printf("%s: account %s, path of %lu units\n", row.name,
                Narrow(object.values[7].text).c_str(),
                static_cast<unsigned long>(object.values[8].text.size()));
}

INSTANTIATE_TEST_SUITE_P(Fleet, ListedConfiguration, testing::ValuesIn(ConfiguredServices()),
                         RowName<ConfiguredCase>);

// The computer, as given: one file of a fleet's listings is keyed by it and
// the key. Wine's manager answers for this machine whatever computer is
// named; on Windows only the forms that name this one are asked.
struct ComputerFormCase
{
    const char* name;
    friend void PrintTo(const ComputerFormCase& row, std::ostream* out) { *out << row.name; }
    std::string computer; // UTF-8
    bool elsewhere;       // on Windows, another computer
};

class ListedForComputer : public Fleet, public testing::WithParamInterface<ComputerFormCase>
{
};

TEST_P(ListedForComputer, NamesItAsGiven)
{
    const ComputerFormCase& row = GetParam();
    if (row.elsewhere && !UnderWine()) {
        GTEST_SKIP() << "on Windows this names another computer";
    }
    Listing listing;
    ASSERT_TRUE(ReadListing(listing, row.computer));
    // The argument travels as UTF-8 and the listing holds UTF-16 units, so it is widened once for
    // all comparisons. Nothing else is done to it: two leading backslashes must come back as two,
    // and the empty name as empty text.
    const std::wstring computer = Widened(row.computer, CP_UTF8);
    for (const Json& object : listing.array.items) {
        const Json* named = object.Member(L"computer");
        ASSERT_TRUE(named != nullptr && named->kind == Json::Kind::String) << listing.run.out;
        ASSERT_EQ(named->text, computer) << Narrow(named->text);
    }
    // Beyond the name, the registered services must be the same ones whatever the computer was
    // called. Refused rows are passed over with continue, as a skip would end the test for the
    // remaining fixtures.
    for (const ConfiguredCase& fixture : ConfiguredServices()) {
        std::string why;
        if (!Registered(fixture.key, why)) {
            continue;
        }
        ASSERT_EQ(listing.byKey.count(Replaced(fixture.key)), 1U) << fixture.name;
        EXPECT_TRUE(MatchesPlatform(*listing.byKey[Replaced(fixture.key)], fixture.key,
                                    RegisteredStopped(fixture.key, fixture.display), computer));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fleet, ListedForComputer,
    testing::Values(ComputerFormCase{"ThisComputer", "", false},
                    ComputerFormCase{"Localhost", "localhost", false},
                    ComputerFormCase{"NetBiosName", "SRV01", true},
                    ComputerFormCase{"UncName", "\\\\SRV01", true},
                    ComputerFormCase{"FullyQualified", "srv01.example.org", true},
                    ComputerFormCase{"Address", "127.0.0.2", false},
                    ComputerFormCase{"OutsideAscii", "B\xC3\xBCro-\xE6\x9D\xB1", true}),
    RowName<ComputerFormCase>);

// --list takes -t alone beside it.
struct ListUsageCase
{
    const char* name;
    friend void PrintTo(const ListUsageCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string output; // "" for a listing
};

class ListUsage : public Fleet, public testing::WithParamInterface<ListUsageCase>
{
};

// It starts with a comma because it follows the reason on the same line. The pieces join into one
// line with a single line end, and rows compare it whole, so any change to the plugin's usage text
// has to be made here too.
constexpr char Usage[] = ", usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or "
                         "[OPTIONS] --include PATTERN COMPUTER [NAME...], or [OPTIONS] "
                         "--automatic COMPUTER, or --list COMPUTER\n";

TEST_P(ListUsage, TakesTheTimeoutAlone)
{
    const ListUsageCase& row = GetParam();
    const ProgramRun run = RunProgram(Plugin(), row.arguments);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.err, "");
    // The empty output stands for "a listing", whose content differs from machine to machine. It
    // is then checked to be JSON and to hold one fixture that is known to exist, so an empty array
    // does not pass.
    if (row.output.empty()) {
        Json value;
        std::string problem;
        EXPECT_TRUE(JsonReader(run.out).Read(value, problem)) << problem;
        EXPECT_NE(run.out.find("\"key\":\"" + RunningKey + "\""), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.out, row.output);
    }
}

// The rejected rows are compared in full, on standard output and with UNKNOWN, because a
// monitoring system reads the plugin's answer there. They show that a refused combination gives
// one line of text and no part of a listing.
INSTANTIATE_TEST_SUITE_P(
    Fleet, ListUsage,
    testing::Values(
        ListUsageCase{"Short", {"-l", ""}, PluginOk, ""},
        ListUsageCase{"WithATimeout", {"-t", "5", "--list", ""}, PluginOk, ""},
        ListUsageCase{"WithProblems",
                      {"--list", "-p", ""},
                      PluginUnknown,
                      std::string("UNKNOWN - --list takes no other option but --timeout") + Usage},
        ListUsageCase{"WithStartType",
                      {"--list", "--start-type", "manual", ""},
                      PluginUnknown,
                      std::string("UNKNOWN - --list takes no other option but --timeout") + Usage},
        // --missing at its default is an option all the same.
        ListUsageCase{"WithMissing",
                      {"--list", "--missing", "unknown", ""},
                      PluginUnknown,
                      std::string("UNKNOWN - --list takes no other option but --timeout") + Usage},
        ListUsageCase{"WithAName",
                      {"--list", "", RunningName},
                      PluginUnknown,
                      std::string("UNKNOWN - too many arguments (--list takes the computer alone)") +
                          Usage},
        ListUsageCase{"WithoutAComputer",
                      {"--list"},
                      PluginUnknown,
                      std::string("UNKNOWN - too few arguments") + Usage}),
    RowName<ListUsageCase>);

// ---------------------------------------------------------------------------
// The answer with its timestamp and durations made comparable: "@STAMP@"
// for the timestamp, "time=@TIME@" for the check's duration.
std::string Settled(const std::string& text)
{
    // The colon after the time belongs to the match, so a stamp such as 2001/02/03 04:05:06:
    // becomes @STAMP@ with nothing left over. A duration such as time=0.012s becomes time=@TIME@.
    // Text with neither comes back unchanged, which is why it can be applied to any answer.
    static const std::regex Stamp(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:)");
    static const std::regex Time(R"(time=[0-9]+\.[0-9]{3}s)");
    return std::regex_replace(std::regex_replace(text, Stamp, "@STAMP@"), Time, "time=@TIME@");
}

// ---------------------------------------------------------------------------
// --problems: the same answer less its OK lines.

struct ProblemsCase
{
    const char* name;
    friend void PrintTo(const ProblemsCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    // Together with the next count this gives the size of the full answer. In "Mixed" five names
    // make five lines and the summary a sixth: 1 is OK and left out, 5 remain. In "Included" the
    // pattern takes five fixtures once the twins and the quote key are excluded, with the same
    // sum.
    std::size_t okLines; // the lines --problems must leave out
    std::size_t lines;   // and those it keeps, the first among them
};

class Problems : public Fleet, public testing::WithParamInterface<ProblemsCase>
{
};

TEST_P(Problems, LeaveOutTheOkLinesAndNothingElse)
{
    const ProblemsCase& row = GetParam();
    ProgramRun all = RunProgram(Plugin(), row.arguments);
    std::vector<std::string> withProblems = {"--problems"};
    // The option goes in front and the row's arguments follow untouched, so the two runs differ in
    // nothing else.
    withProblems.insert(withProblems.end(), row.arguments.begin(), row.arguments.end());
    ProgramRun problems = RunProgram(Plugin(), withProblems);
    ASSERT_TRUE(all.started && problems.started);
    // --per-service's labels end whichever line is last: the same labels,
    // compared apart from the lines.
    const auto labelsOff = [](std::string& text) {
        // The search begins after the first line, or at the start when there is only one. It looks
        // for a bar directly followed by a quote, which is how the labels begin; the bar before
        // "time=" has a space after it and is passed over.
        const std::size_t first = text.find('\n');
        const std::size_t at = text.find("|'", first == std::string::npos ? 0 : first);
        if (at == std::string::npos) {
            return std::string();
        }
        const std::size_t end = text.find('\n', at);
        std::string labels = text.substr(at, end - at);
        // The labels are cut out of the caller's text, not out of a copy. The comparisons of lines
        // below therefore see both answers without them, and depend on this having been called on
        // each beforehand.
        text.erase(at, end - at);
        return labels;
    };
    EXPECT_EQ(labelsOff(all.out), labelsOff(problems.out));
    EXPECT_EQ(all.exitCode, row.exitCode) << all.out;
    EXPECT_EQ(problems.exitCode, row.exitCode) << problems.out;
    EXPECT_EQ(problems.err, "");
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesOf(Settled(all.out), lines)) << all.out;
    std::string expected;
    std::size_t left = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line is the summary and is kept whatever it says. The further lines are judged
        // by their start alone, so a service whose name or details contain "OK: " is not left out
        // by mistake.
        if (i > 0 && lines[i].rfind("OK: ", 0) == 0) {
            ++left;
            continue;
        }
        expected += lines[i] + "\n";
    }
    // The counts guard against an empty proof: if the plugin printed no OK line at all, the two
    // answers would agree and --problems would have been tested on nothing.
    EXPECT_EQ(left, row.okLines) << all.out;
    EXPECT_EQ(lines.size() - left, row.lines) << all.out;
    EXPECT_EQ(Settled(problems.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fleet, Problems,
    testing::Values(
        ProblemsCase{"Mixed",
                     {"", RunningName, StoppedName, PausedName, NoSuchName, DisabledName},
                     PluginCritical,
                     1,
                     5},
        ProblemsCase{"OneWarning", {"", RunningName, PausedKey}, PluginWarning, 1, 2},
        ProblemsCase{"AllOk", {"-e", "stopped", "", StoppedName, DisabledName}, PluginOk, 2, 1},
        ProblemsCase{"ExpectStopped",
                     {"-e", "stopped", "", StoppedName, DisabledName, RunningName},
                     PluginCritical,
                     2,
                     2},
        ProblemsCase{"Included",
                     {"-i", "Brindlepost E2E Fleet *", "-x", "*Twin", "-x", "*Quote Key", ""},
                     PluginCritical,
                     1,
                     5},
        // The labels end the last line, whichever it is.
        ProblemsCase{"WithPerService",
                     {"--per-service", "", RunningName, StoppedName},
                     PluginCritical,
                     1,
                     2},
        ProblemsCase{"AutomaticAtOk",
                     {"--automatic", "--state", "stopped=ok", "-i", "brindlepost e2e fleet auto",
                      ""},
                     PluginOk,
                     1,
                     1}),
    RowName<ProblemsCase>);

// ---------------------------------------------------------------------------
// --per-service: the labels, read back as the plugin guidelines lay
// performance data out: "'label'=value[UOM];warn;crit;min;max", after "|"
// on the first line and after the "|" that ends the long output.

struct Datum
{
    std::string label;
    std::string value; // with its unit of measure
    bool operator==(const Datum& other) const
    {
        return label == other.label && value == other.value;
    }
};

// GoogleTest uses this to print a vector of these when a comparison fails. It has to stand in the
// same namespace as Datum to be found.
std::ostream& operator<<(std::ostream& out, const Datum& datum)
{
    return out << "'" << datum.label << "'=" << datum.value;
}

// The performance data of a whole answer; false with the reason if any of
// it is not in that form.
bool ReadPerformanceData(const std::string& answer, std::vector<Datum>& data, std::string& problem)
{
    data.clear();
    const std::size_t firstEnd = answer.find('\n');
    const std::string first = answer.substr(0, firstEnd);
    std::string text;
    const std::size_t bar = first.find('|');
    // The first line's data and that of the long output are joined into one text with a space
    // between, so the last item of the one and the first of the other stay apart. An answer of a
    // single line has just the first part.
    if (bar != std::string::npos) {
        text = first.substr(bar + 1) + " ";
    }
    if (firstEnd != std::string::npos) {
        const std::size_t longBar = answer.find('|', firstEnd);
        if (longBar != std::string::npos) {
            text += answer.substr(longBar + 1);
        }
    }
    std::size_t at = 0;
    const auto space = [&text, &at] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) {
            ++at;
        }
    };
    // Each turn starts on a byte that is no separator and reads one label, its "=" and its value.
    // space also takes line ends, so data may run over several lines and the answer's closing line
    // end is no item.
    for (space(); at < text.size(); space()) {
        Datum datum;
        if (text[at] == '\'') {
            for (++at;; ++at) {
                if (at >= text.size()) {
                    problem = "a label not closed";
                    return false;
                }
                if (text[at] == '\'') {
                    // Inside quotes a doubled quote stands for one and does not end the label:
                    // 'it''s'=1 has the label it's. A single quote ends it, and the next byte must
                    // then be "=".
                    if (at + 1 < text.size() && text[at + 1] == '\'') {
                        datum.label += '\'';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                datum.label += text[at];
            }
        } else {
            // An unquoted label runs to "=" or a space. Stopping at the space makes "running 4"
            // fail below for want of an "=", instead of joining two words into one label.
            while (at < text.size() && text[at] != '=' && text[at] != ' ') {
                datum.label += text[at++];
            }
        }
        if (datum.label.empty() || at >= text.size() || text[at] != '=') {
            problem = "no '=' after the label " + datum.label;
            return false;
        }
        ++at;
        std::string field;
        while (at < text.size() && text[at] != ' ' && text[at] != '\n') {
            field += text[at++];
        }
        // Warning, critical, minimum and maximum after the first ";" are dropped. Without a ";"
        // find gives npos and the whole field is the value. So 0.012s;;;0 and 0.012s both give
        // 0.012s.
        datum.value = field.substr(0, field.find(';'));
        // A number with an optional unit, or U for a value that is not known. The match covers the
        // whole value, so 4x5 or an empty value is refused, and a label with nothing after its "="
        // does not pass.
        static const std::regex Value(R"((-?[0-9]+(\.[0-9]+)?|U)([a-zA-Z%]*))");
        if (!std::regex_match(datum.value, Value)) {
            problem = "not a value: " + field;
            return false;
        }
        data.push_back(datum);
    }
    return true;
}

struct PerServiceCase
{
    const char* name;
    friend void PrintTo(const PerServiceCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    // Includes what separates the labels from the text before them: a bar where they open the data
    // of the last line, a space where they continue that of the only line. The test cuts off
    // exactly this many bytes to get the answer without labels.
    std::string last;            // the answer's last line
    std::vector<Datum> services; // what a reader makes of its labels
};

class PerService : public Fleet, public testing::WithParamInterface<PerServiceCase>
{
};

TEST_P(PerService, LabelsEachServiceByKeyWithItsStateNumber)
{
    const PerServiceCase& row = GetParam();
    const ProgramRun run = RunProgram(Plugin(), row.arguments, {}, CP_UTF8);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesOf(run.out, lines)) << run.out;
    // The labels end the last line: engines keep no empty one.
    ASSERT_GE(lines.back().size(), row.last.size()) << run.out;
    EXPECT_EQ(lines.back().substr(lines.back().size() - row.last.size()), row.last);
    // Without --per-service, the same answer less that line.
    std::vector<std::string> without;
    for (const std::string& argument : row.arguments) {
        if (argument != "--per-service") {
            without.push_back(argument);
        }
    }
    const ProgramRun plain = RunProgram(Plugin(), without, {}, CP_UTF8);
    // The labels and the closing line end are cut off and the line end is put back: from
    // "text|'K'=4" and its line end, "text" and a line end remain. That must equal the run without
    // the option, once stamps and durations are settled.
    EXPECT_EQ(Settled(plain.out),
              Settled(run.out.substr(0, run.out.size() - row.last.size() - 1) + "\n"));
    std::vector<Datum> data;
    std::string problem;
    ASSERT_TRUE(ReadPerformanceData(run.out, data, problem)) << problem << "\n" << run.out;
    std::vector<Datum> plainData;
    ASSERT_TRUE(ReadPerformanceData(plain.out, plainData, problem)) << problem;
    ASSERT_GE(data.size(), plainData.size());
    // The plain run says how many items come before the labels, so their number need not be known
    // here: one for a single name, seven where the counts are given. The assertion before this
    // keeps the start from passing the end.
    const std::vector<Datum> services(data.begin() + static_cast<std::ptrdiff_t>(plainData.size()),
                                      data.end());
    EXPECT_EQ(services, row.services) << run.out;
}

const std::string QuoteKeyUtf8 = "BrindlepostE2EFleet'Eq=1";
// A quote in a label is U+2019, the right single quotation mark, and "="
// U+FF1D, the full-width equals sign: a label may hold neither.
const std::string QuoteLabel = "BrindlepostE2EFleet\xE2\x80\x99" "Eq\xEF\xBC\x9D" "1";

// The labels come sorted, not in the order of the arguments: asked for running, stopped and
// paused, the plugin gives paused 7, running 4, stopped 1. The numbers are the manager's state
// values. The expected text and the expected items are written separately, so the reader is tested
// against the bytes as well.
INSTANTIATE_TEST_SUITE_P(
    Fleet, PerService,
    testing::Values(
        PerServiceCase{"RunningStoppedPaused",
                       {"--per-service", "", RunningName, StoppedName, PausedName},
                       PluginCritical,
                       "|'" + PausedKey + "'=7 '" + RunningKey + "'=4 '" + StoppedKey + "'=1",
                       {{PausedKey, "7"}, {RunningKey, "4"}, {StoppedKey, "1"}}},
        // One name: the command's line, the duration, then the label, on
        // the one line there is.
        PerServiceCase{"OneName",
                       {"--per-service", "", RunningName},
                       PluginOk,
                       " '" + RunningKey + "'=4",
                       {{RunningKey, "4"}}},
        PerServiceCase{"AMissingNameHasNoLabel",
                       {"--per-service", "", RunningName, NoSuchName},
                       PluginUnknown,
                       "|'" + RunningKey + "'=4",
                       {{RunningKey, "4"}}},
        PerServiceCase{"AQuoteAndEqualsShownAsLookAlikes",
                       {"--per-service", "", QuoteKeyName, StoppedName},
                       PluginCritical,
                       // In the order of the labels: U+2019 after "S".
                       "|'" + StoppedKey + "'=1 'BrindlepostE2EFleet\xE2\x80\x99" "Eq\xEF\xBC\x9D" "1'=1",
                       {{StoppedKey, "1"}, {QuoteLabel, "1"}}},
        PerServiceCase{"Included",
                       {"--per-service", "-i", "brindlepost e2e fleet *", "-x", "*Auto", "-x", "*Twin",
                        "-x", "*Quote Key", ""},
                       PluginCritical,
                       "|'" + DisabledKey + "'=1 '" + PausedKey + "'=7 '" + RunningKey + "'=4 '" +
                           StoppedKey + "'=1",
                       {{DisabledKey, "1"}, {PausedKey, "7"}, {RunningKey, "4"}, {StoppedKey, "1"}}},
        PerServiceCase{"Automatic",
                       {"--per-service", "--automatic", "-i", "brindlepost e2e fleet auto", ""},
                       PluginCritical,
                       "|'" + AutoKey + "'=1",
                       {{AutoKey, "1"}}}),
    RowName<PerServiceCase>);

// Two keys equal in any case but not in ASCII's: the later in the
// manager's listing is numbered.
TEST_F(Fleet, PerServiceNumbersKeysEqualInAnyCase)
{
    std::string why;
    // The second key is asked about only if the first was registered, so why names the error of
    // the one that was refused. With either absent there is no clash to number.
    if (!Registered(UpperTwinKey, why) || !Registered(LowerTwinKey, why)) {
        GTEST_SKIP() << "two keys that differ only in case: " << why;
    }
    std::vector<std::wstring> order;
    // The manager's own order of the two.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    std::vector<BYTE> buffer(std::size_t{256} * 1024);
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    // One call must return the whole list: more data than the buffer holds counts as failure here,
    // so order cannot be built from part of it.
    ASSERT_NE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                    buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                                    &count, &resume, nullptr),
              FALSE);
    (void)CloseServiceHandle(manager);
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring key = entries[i].lpServiceName;
        if (key == UpperTwinKey || key == LowerTwinKey) {
            order.push_back(key);
        }
    }
    ASSERT_EQ(order.size(), 2U);
    const ProgramRun run =
        RunProgram(Plugin(), {"--per-service", "-i", "BrindlepostE2EFleet?", ""}, {}, CP_UTF8);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, PluginCritical) << run.out;
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesOf(run.out, lines)) << run.out;
    ASSERT_NE(lines.back().rfind("|'"), std::string::npos) << run.out;
    // The last bar with a quote begins the labels. The first key in the manager's order keeps its
    // plain label and the second gets "#2", so a graph drawn by label cannot mix the two, even
    // where labels are compared without regard to case.
    EXPECT_EQ(lines.back().substr(lines.back().rfind("|'")),
              "|'" + Utf8(order[0]) + "'=1 '" + Utf8(order[1]) + "#2'=1");
    std::vector<Datum> data;
    std::string problem;
    ASSERT_TRUE(ReadPerformanceData(run.out, data, problem)) << problem;
    ASSERT_GE(data.size(), 2U);
    // The two labels end the data, so the last two items are theirs, whatever counts come before.
    // The size asserted above keeps the range inside the vector.
    EXPECT_EQ(std::vector<Datum>(data.end() - 2, data.end()),
              (std::vector<Datum>{{Utf8(order[0]), "1"}, {Utf8(order[1]) + "#2", "1"}}));
}

// ---------------------------------------------------------------------------
// --start-type: a service checked whose start type is none of those given is
// CRITICAL, its line saying so.

struct StartTypeCase
{
    const char* name;
    friend void PrintTo(const StartTypeCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string answer; // Settled
};

class StartType : public Fleet, public testing::WithParamInterface<StartTypeCase>
{
};

TEST_P(StartType, IsCriticalOutsideTheTypesGiven)
{
    const StartTypeCase& row = GetParam();
    const ProgramRun run = RunProgram(Plugin(), row.arguments);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
    EXPECT_EQ(run.err, "");
    // The whole answer is compared and not just the level, so a row also fixes which reason the
    // line gives and which counts the performance data holds.
    EXPECT_EQ(Settled(run.out), row.answer);
}

// The text begins with its line end and has none after it, so lines can be joined onto a summary
// directly and each row adds the last line end itself. Line("OK", "X", false, "K: stopped") gives,
// on a new line, OK: ".X" is not active. (K: stopped)
std::string Line(const char* level, const char* name, bool active, const std::string& details)
{
    return std::string("\n") + level + ": \"." + name + "\" is " + (active ? "" : "not ") +
           "active. (" + details + ")";
}

// Starts with a space because it follows the duration. The four counts after the first two are
// fixed at 0, so a row in which a service is ignored, excluded, unknown or missing cannot use it.
const std::string Counts = " running=%R not_running=%N ignored=0 excluded=0 unknown=0 missing=0";

std::string CountsOf(int running, int notRunning)
{
    // CountsOf(0, 2) turns the template into " running=0 not_running=2" and the four zeros. The
    // placeholders hold no character that is special in a regular expression.
    return std::regex_replace(std::regex_replace(Counts, std::regex("%R"), std::to_string(running)),
                              std::regex("%N"), std::to_string(notRunning));
}

// Single names answer in one line with a timestamp and no counts; several names or a pattern give
// a summary, counts and a line for each service. In the rows with --expect stopped the state is as
// wanted, so a CRITICAL there can come from the start type alone. Both "--start-type delayed" and
// "--start-type=delayed" are covered.
INSTANTIATE_TEST_SUITE_P(
    Fleet, StartType,
    testing::Values(
        StartTypeCase{"StoppedManualIsNotDisabled",
                      {"--expect", "stopped", "--start-type", "disabled", "", StoppedName},
                      PluginCritical,
                      std::string("CRITICAL - @STAMP@\".") + StoppedName + "\" is not active. (" +
                          StoppedKey + ": stopped, " + NeverStarted +
                          ", start type manual, not one of --start-type) | time=@TIME@\n"},
        StartTypeCase{"StoppedDisabledIsOk",
                      {"--expect", "stopped", "--start-type", "disabled", "", DisabledName},
                      PluginOk,
                      std::string("OK - @STAMP@\".") + DisabledName + "\" is not active. (" +
                          DisabledKey + ": stopped, " + NeverStarted +
                          ", start type disabled) | time=@TIME@\n"},
        StartTypeCase{"RunningManualAllowed",
                      {"--start-type", "manual", "", RunningName},
                      PluginOk,
                      std::string("OK - @STAMP@\".") + RunningName + "\" is active. (" + RunningKey +
                          ": running, start type manual) | time=@TIME@\n"},
        StartTypeCase{"RunningManualIsNotAutomatic",
                      {"--start-type", "automatic", "--start-type=delayed", "", RunningName},
                      PluginCritical,
                      std::string("CRITICAL - @STAMP@\".") + RunningName + "\" is active. (" +
                          RunningKey +
                          ": running, start type manual, not one of --start-type) | time=@TIME@\n"},
        StartTypeCase{"Repeated",
                      {"-e", "stopped", "--start-type", "manual", "--start-type", "disabled", "",
                       StoppedName, DisabledName},
                      PluginOk,
                      "OK - 2 of 2 services not running | time=@TIME@" + CountsOf(0, 2) +
                          Line("OK", StoppedName, false,
                               StoppedKey + ": stopped, " + NeverStarted + ", start type manual") +
                          Line("OK", DisabledName, false,
                               DisabledKey + ": stopped, " + NeverStarted + ", start type disabled") +
                          "\n"},
        StartTypeCase{"Included",
                      {"-e", "stopped", "--start-type", "disabled", "-i",
                       "Brindlepost E2E Fleet Stopped", "-i", "brindleposte2efleetdisabled", ""},
                      PluginCritical,
                      std::string("CRITICAL - 1 of 2 services critical: \"") + StoppedName +
                          "\" | time=@TIME@" + CountsOf(0, 2) +
                          Line("CRITICAL", StoppedName, false,
                               StoppedKey + ": stopped, " + NeverStarted +
                                   ", start type manual, not one of --start-type") +
                          Line("OK", DisabledName, false,
                               DisabledKey + ": stopped, " + NeverStarted + ", start type disabled") +
                          "\n"},
        // A stopped automatic service made OK by --state: only its start type
        // can fail it.
        StartTypeCase{"AutomaticNotManual",
                      {"--automatic", "--state", "stopped=ok", "--start-type", "manual", "-i",
                       "brindlepost e2e fleet auto", ""},
                      PluginCritical,
                      std::string("CRITICAL - 1 automatic service critical: \"") + AutoName +
                          "\" | time=@TIME@ all_running=0 automatic_not_running=1 ignored=0 "
                          "excluded=0 unknown=0 missing=0" +
                          Line("CRITICAL", AutoName, false,
                               AutoKey + ": stopped, " + NeverStarted +
                                   ", start type automatic, not one of --start-type") +
                          "\n"},
        // Wine 8 does not say whether an automatic start is delayed: with one
        // of the two allowed, that is not known; with both, it is.
        StartTypeCase{"AutomaticOrDelayedIsNotKnownUnderWine",
                      {"--automatic", "--state", "stopped=ok", "--start-type", "automatic", "-i",
                       "brindlepost e2e fleet auto", ""},
                      PluginUnknown,
                      // Counted as the summary says: unknown, not a service not running.
                      std::string("UNKNOWN - 1 service unknown: \"") + AutoName +
                          "\" | time=@TIME@ all_running=0 automatic_not_running=0 ignored=0 "
                          "excluded=0 unknown=1 missing=0" +
                          Line("UNKNOWN", AutoName, false,
                               AutoKey + ": stopped, " + NeverStarted +
                                   ", start type automatic, delayed or not: the platform does "
                                   "not say") +
                          "\n"},
        StartTypeCase{"AutomaticOrDelayedIsEither",
                      {"--automatic", "--state", "stopped=ok", "--start-type", "automatic",
                       "--start-type", "delayed", "-i", "brindlepost e2e fleet auto", ""},
                      PluginOk,
                      "OK - all automatic services are running or at OK by --state (1 not running) "
                      "| time=@TIME@ all_running=0 automatic_not_running=1 ignored=0 excluded=0 "
                      "unknown=0 missing=0" +
                          Line("OK", AutoName, false,
                               AutoKey + ": stopped, " + NeverStarted + ", start type automatic") +
                          "\n"}),
    RowName<StartTypeCase>);

} // namespace
