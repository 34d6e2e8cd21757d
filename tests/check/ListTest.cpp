// --list for a fleet over the fake: each object's computer as the command
// line gave it, the account and command line the configuration holds, a
// surrogate without its partner as U+FFFD with the field named in
// "replaced", every other unit exact; and the room the texts are kept in,
// whole up to its bound and UNKNOWN past it, never a field cut short.
#include "check/List.h"
#include "services/Services.h"
#include "tests/RowName.h"
#include "tests/check/Asked.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr WCHAR LoneHigh = 0xD800;
constexpr WCHAR LoneLow = 0xDC00;
constexpr char Fffd[] = "\xEF\xBF\xBD";

FakeText WithUnit(const std::string& before, WCHAR unit, const std::string& after)
{
    FakeText text = Wide(before);
    text += unit;
    text += Wide(after);
    return text;
}

// The listing of one service, as its line must read.
std::string ListingOf(const std::string& object)
{
    return "[\n" + object + "\n]\n";
}

struct ObjectCase
{
    const char* name;
    friend void PrintTo(const ObjectCase& row, std::ostream* out) { *out << row.name; }
    std::string computer; // the COMPUTER argument, as given
    void (*service)(FakeService&);
    std::string object; // the object's line, byte for byte
};

class ListedObject : public testing::TestWithParam<ObjectCase>
{
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { JoinFakeThreads(); }
};

TEST_P(ListedObject, IsTheServiceUnitForUnit)
{
    const ObjectCase& row = GetParam();
    FakeService service = Service("Spooler", "Print Spooler", SERVICE_RUNNING, SERVICE_AUTO_START);
    service.binaryPath = Wide(R"(C:\Windows\System32\spoolsv.exe)");
    row.service(service);
    Script().services = {service};
    const Answered answered = Ask({"--list", row.computer});
    EXPECT_EQ(answered.code, PluginOk) << answered.text;
    EXPECT_EQ(answered.text, ListingOf(row.object));
}

// The object: each field as its JSON, the spooler's where a row does not
// change it.
struct Fields
{
    std::string key = "\"Spooler\"";
    std::string display = "\"Print Spooler\"";
    std::string computer = "\"\"";
    std::string account = "\"LocalSystem\"";
    std::string path = R"("C:\\Windows\\System32\\spoolsv.exe")";
    std::string replaced;
};

std::string Object(const Fields& fields)
{
    return "{\"key\":" + fields.key + ",\"display_name\":" + fields.display +
           ",\"state\":\"running\",\"start_type\":\"automatic\",\"delayed_start\":false,"
           "\"triggers\":false,\"computer\":" +
           fields.computer + ",\"account\":" + fields.account + ",\"path\":" + fields.path +
           ",\"replaced\":[" + fields.replaced + "]}";
}

// The spooler's fields with one changed, and what "replaced" names.
Fields With(std::string Fields::*field, const std::string& json, const std::string& replaced = "")
{
    Fields fields;
    fields.*field = json;
    fields.replaced = replaced;
    return fields;
}

Fields On(const std::string& computer)
{
    return With(&Fields::computer, computer);
}

// A command line of `units` units past the program's name, ASCII, ending
// in a mark that shows it whole.
FakeText LongCommandLine(std::size_t units)
{
    FakeText text = Wide(R"("C:\Program Files\Fleet\agent.exe" --config )");
    while (text.size() + 4 < units) {
        text += static_cast<WCHAR>('a' + text.size() % 26);
    }
    return text + Wide(" END");
}

std::string Narrow(const FakeText& ascii)
{
    std::string out;
    for (const WCHAR unit : ascii) {
        out += static_cast<char>(unit);
    }
    return out;
}

// ASCII as a JSON string's content: its quotes and backslashes escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Past the 8 KB the first read offers: the read is made again at its size.
constexpr std::size_t LongPathUnits = 9000;

INSTANTIATE_TEST_SUITE_P(
    List, ListedObject,
    testing::Values(
        // The computer as given, in each form a caller gives it: one file of a
        // fleet's listings is keyed by computer and key.
        ObjectCase{"ThisComputer", "", [](FakeService&) {}, Object(On("\"\""))},
        ObjectCase{"NetBiosName", "SRV01", [](FakeService&) {}, Object(On("\"SRV01\""))},
        ObjectCase{"UncName", "\\\\SRV01", [](FakeService&) {},
                   Object(On("\"\\\\\\\\SRV01\""))},
        ObjectCase{"FullyQualified", "srv01.example.org", [](FakeService&) {},
                   Object(On("\"srv01.example.org\""))},
        ObjectCase{"Address", "127.0.0.2", [](FakeService&) {}, Object(On("\"127.0.0.2\""))},
        ObjectCase{"OutsideAscii", "B\xC3\xBCro-\xE6\x9D\xB1", [](FakeService&) {},
                   Object(On("\"B\xC3\xBCro-\xE6\x9D\xB1\""))},
        // The account as the configuration holds it, null where it holds none.
        ObjectCase{"NoAccount", "", [](FakeService& s) { s.noAccount = true; },
                   Object(With(&Fields::account, "null"))},
        ObjectCase{"DomainAccount", "",
                   [](FakeService& s) { s.account = Wide("FLEET\\svc-agent"); },
                   Object(With(&Fields::account, "\"FLEET\\\\svc-agent\""))},
        // The command line exact, whatever it holds.
        ObjectCase{"EmptyPath", "", [](FakeService& s) { s.binaryPath.clear(); },
                   Object(With(&Fields::path, "\"\""))},
        ObjectCase{"QuotedPathWithArguments", "",
                   [](FakeService& s) {
                       s.binaryPath = Wide("\"C:\\Program Files\\A B\\b.exe\" -k \"x y\"\t/z");
                   },
                   Object(With(&Fields::path, "\"\\\"C:\\\\Program Files\\\\A B\\\\b.exe\\\" -k "
                                         "\\\"x y\\\"\\u0009/z\""))},
        ObjectCase{"PathPastTheFirstRead", "",
                   [](FakeService& s) { s.binaryPath = LongCommandLine(LongPathUnits); },
                   Object(With(&Fields::path, "\"" +
                                         Escaped(Narrow(LongCommandLine(LongPathUnits))) +
                                         "\""))},
        // A surrogate pair is one character, kept.
        ObjectCase{"PairInThePath", "",
                   [](FakeService& s) {
                       s.binaryPath = Wide("C:\\");
                       s.binaryPath += static_cast<WCHAR>(0xD83D);
                       s.binaryPath += static_cast<WCHAR>(0xDE80);
                       s.binaryPath += Wide(".exe");
                   },
                   Object(With(&Fields::path, "\"C:\\\\\xF0\x9F\x9A\x80.exe\""))},
        // A surrogate without its partner: U+FFFD in its place, the field named.
        ObjectCase{"LoneInTheKey", "",
                   [](FakeService& s) { s.key = WithUnit("Spoo", LoneLow, "ler"); },
                   Object(With(&Fields::key, std::string("\"Spoo") + Fffd + "ler\"", "\"key\""))},
        ObjectCase{"LoneInTheDisplayName", "",
                   [](FakeService& s) { s.display = WithUnit("Print ", LoneHigh, " Spooler"); },
                   Object(With(&Fields::display, std::string("\"Print ") + Fffd + " Spooler\"", "\"display_name\""))},
        ObjectCase{"LoneInTheAccount", "",
                   [](FakeService& s) { s.account = WithUnit(".\\svc", LoneLow, ""); },
                   Object(With(&Fields::account, std::string("\".\\\\svc") + Fffd + "\"", "\"account\""))},
        ObjectCase{"LoneAtThePathsEnd", "",
                   [](FakeService& s) { s.binaryPath = WithUnit("C:\\a.exe ", LoneHigh, ""); },
                   Object(With(&Fields::path, std::string("\"C:\\\\a.exe ") + Fffd + "\"", "\"path\""))},
        // In every text, a pair between two lone ones: each lone one
        // replaced, the pair kept, each field named once, in the object's order.
        ObjectCase{"LoneInEveryText", "SRV01",
                   [](FakeService& s) {
                       s.key = WithUnit("K", LoneHigh, "");
                       s.display = WithUnit("D", LoneLow, "");
                       s.account = WithUnit("A", LoneLow, "");
                       s.binaryPath = WithUnit("P", LoneLow, "");
                       s.binaryPath += static_cast<WCHAR>(0xD83D);
                       s.binaryPath += static_cast<WCHAR>(0xDE80);
                       s.binaryPath += LoneHigh;
                   },
                   Object(Fields{std::string("\"K") + Fffd + "\"", std::string("\"D") + Fffd + "\"",
                                 "\"SRV01\"", std::string("\"A") + Fffd + "\"",
                                 std::string("\"P") + Fffd + "\xF0\x9F\x9A\x80" + Fffd + "\"",
                                 "\"key\",\"display_name\",\"account\",\"path\""})},
        // What could not be read is null, and holds nothing to replace.
        ObjectCase{"ConfigurationRefused", "",
                   [](FakeService& s) {
                       s.config = FakeOutcome{true, ERROR_ACCESS_DENIED};
                       s.binaryPath = WithUnit("P", LoneLow, "");
                   },
                   "{\"key\":\"Spooler\",\"display_name\":\"Print Spooler\",\"state\":\"running\","
                   "\"start_type\":null,\"delayed_start\":null,\"triggers\":null,"
                   "\"computer\":\"\",\"account\":null,\"path\":null,\"replaced\":[]}"}),
    RowName<ObjectCase>);

// The room the accounts and command lines are kept in: `services` services
// of command lines as long as a command line can be, read on the pool.
struct RoomCase
{
    const char* name;
    friend void PrintTo(const RoomCase& row, std::ostream* out) { *out << row.name; }
    std::size_t services;
    bool whole;
};

class TextRoom : public testing::TestWithParam<RoomCase>
{
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { JoinFakeThreads(); }
};

constexpr std::size_t CommandLineMost = 32767;
// What one such service takes of the room: its command line, "LocalSystem",
// and a NUL after each.
constexpr std::size_t UnitsEach = CommandLineMost + 1 + 12;

TEST_P(TextRoom, HoldsEveryTextOrSaysItCannot)
{
    const RoomCase& row = GetParam();
    for (std::size_t i = 0; i < row.services; ++i) {
        FakeService service = Service("Fleet" + std::to_string(i), "Fleet " + std::to_string(i));
        service.binaryPath = LongCommandLine(CommandLineMost);
        // Each one's own, so that no text is another's.
        service.binaryPath[service.binaryPath.size() - 1] = static_cast<WCHAR>('A' + i % 26);
        Script().services.push_back(service);
    }
    const Answered answered = Ask({"--list", ""});
    if (!row.whole) {
        EXPECT_EQ(answered.code, PluginUnknown);
        EXPECT_EQ(answered.text, "UNKNOWN - the services' accounts and command lines are longer "
                                 "than the plugin holds (4 MB)\n");
        return;
    }
    ASSERT_EQ(answered.code, PluginOk) << answered.text.substr(0, 200);
    std::size_t objects = 0;
    for (std::size_t at = answered.text.find("\"path\":"); at != std::string::npos;
         at = answered.text.find("\"path\":", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, row.services);
    for (std::size_t i = 0; i < row.services; ++i) {
        FakeText path = LongCommandLine(CommandLineMost);
        path[path.size() - 1] = static_cast<WCHAR>('A' + i % 26);
        const std::string expected = R"("key":"Fleet)" + std::to_string(i) + "\"";
        const std::size_t object = answered.text.find(expected);
        ASSERT_NE(object, std::string::npos) << expected;
        const std::string field = R"("path":")" + Escaped(Narrow(path)) + "\"";
        EXPECT_EQ(answered.text.compare(answered.text.find("\"path\":", object), field.size(), field),
                  0)
            << "Fleet" << i;
    }
}

static_assert(63 * UnitsEach <= ConfigTextUnits && 65 * UnitsEach > ConfigTextUnits,
              "the rows stand either side of the room's bound");

INSTANTIATE_TEST_SUITE_P(List, TextRoom,
                         testing::Values(RoomCase{"JustWithinTheRoom", 63, true},
                                         RoomCase{"PastTheRoom", 65, false}),
                         RowName<RoomCase>);

} // namespace
