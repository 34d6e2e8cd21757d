/*
 * Builds the answer to --list in one static buffer. ReplyToList hands a failed check to
 * ReplyToCheck, refuses a listing with lost texts, and otherwise has AppendObject write one JSON
 * object per record. AppendString reports each text in which it replaced a unit, and AppendObject
 * gathers those reports into the closing "replaced" array. Appends cut silently at the buffer's
 * end, so the length is judged once, after the last. The array's reply points into ListText, which
 * the next call overwrites.
 */
#include "check/List.h"

#include "check/Answer.h"
#include "check/Arguments.h"
#include "check/Output.h"
#include "check/Record.h"
#include "check/Text.h"

#include <cstdio>

namespace
{

constexpr char ListStart[] = "[";
constexpr char ListEnd[] = "\n]\n";
// The line break belongs to the object's start and the comma comes before it, so an empty listing
// is still valid: "[", a line break, "]".
constexpr char ObjectStart[] = "\n{\"key\":";
constexpr char DisplayField[] = ",\"display_name\":";
constexpr char StateField[] = ",\"state\":";
constexpr char StartTypeField[] = ",\"start_type\":";
constexpr char DelayedField[] = ",\"delayed_start\":";
constexpr char TriggersField[] = ",\"triggers\":";
constexpr char ComputerField[] = ",\"computer\":";
constexpr char AccountField[] = ",\"account\":";
constexpr char PathField[] = ",\"path\":";
constexpr char ReplacedField[] = ",\"replaced\":[";
constexpr char ObjectEnd[] = "]}";
constexpr char Null[] = "null";
// The names "replaced" lists, as the fields are named above.
constexpr const char* TextFieldNames[] = {"key", "display_name", "computer", "account", "path"};
// Sizes the flags in AppendObject, whose indexes 0 to 4 must keep the order of these names.
constexpr std::size_t TextFields = sizeof TextFieldNames / sizeof TextFieldNames[0];
constexpr char TooLongFormat[] = "the list of services is longer than %lu bytes";
constexpr char TextsPastRoom[] =
    "the services' accounts and command lines are longer than the plugin holds (4 MB)";
static_assert(ConfigTextUnits * sizeof(WCHAR) == std::size_t{4} * 1024 * 1024,
              "the room's words say its size");
constexpr unsigned long Replacement = 0xFFFD;

char ListText[ListBytes];
char Problem[128];

// A JSON string from UTF-16 (null for none): what JSON must escape
// escaped, the rest as UTF-8, and a surrogate without its partner, which
// no UTF-8 can hold and which strict readers refuse even escaped (PHP's
// json_decode, jq), as U+FFFD. True when it replaced one.
bool AppendString(TextBuffer& out, const WCHAR* text)
{
    if (text == nullptr) {
        Append(out, Null);
        return false;
    }
    bool replaced = false;
    Append(out, "\"");
    for (std::size_t at = 0; text[at] != 0; ++at) {
        const auto unit = static_cast<unsigned long>(text[at]);
        char bytes[8] = {};
        if (unit == '"' || unit == '\\') {
            bytes[0] = '\\';
            bytes[1] = static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                   text[at + 1] <= 0xDFFF) {
            const auto low = static_cast<unsigned long>(text[at + 1]);
            // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Looking
            // one unit ahead stays inside the text, as the unit after a nonzero one is at worst
            // the terminator.
            bytes[EncodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), bytes)] = '\0';
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            bytes[EncodeUtf8(Replacement, bytes)] = '\0';
            // Only a lone surrogate sets this: a U+FFFD already in the text takes the last branch
            // and counts as exact.
            replaced = true;
        } else if (unit < 0x20) {
            (void)std::snprintf(bytes, sizeof bytes, "\\u%04lx", unit);
        } else {
            bytes[EncodeUtf8(unit, bytes)] = '\0';
        }
        Append(out, bytes);
    }
    Append(out, "\"");
    return replaced;
}

void AppendFlag(TextBuffer& out, bool read, Flag flag)
{
    Append(out, !read || flag == Flag::NotAnswered ? Null : flag == Flag::Yes ? "true" : "false");
}

void AppendObject(TextBuffer& out, const ServiceRecord& record, const WCHAR* computer)
{
    bool replaced[TextFields] = {};
    Append(out, ObjectStart);
    replaced[0] = AppendString(out, record.key);
    Append(out, DisplayField);
    replaced[1] = AppendString(out, record.display);
    Append(out, StateField);
    const char* state = StateName(record.currentState);
    if (state != nullptr) {
        AppendFormat(out, "\"%s\"", state);
    } else {
        AppendFormat(out, "%lu", static_cast<unsigned long>(record.currentState));
    }
    // Governs the configuration's fields only; the state above is written whatever the outcome.
    const bool read = record.outcome.load(std::memory_order_relaxed) == Outcome::Read;
    Append(out, StartTypeField);
    // Read alone does not promise a start type: ReadChain also finishes so when one that is only
    // shown could not be read.
    if (read && StartTypeWordOf(record.startType) != nullptr) {
        AppendFormat(out, "\"%s\"", StartTypeWordOf(record.startType));
    } else {
        Append(out, Null);
    }
    Append(out, DelayedField);
    AppendFlag(out, read, record.delayed);
    Append(out, TriggersField);
    AppendFlag(out, read, record.triggers);
    Append(out, ComputerField);
    replaced[2] = AppendString(out, computer);
    Append(out, AccountField);
    replaced[3] = AppendString(out, read ? record.texts.account : nullptr);
    Append(out, PathField);
    replaced[4] = AppendString(out, read ? record.texts.path : nullptr);
    Append(out, ReplacedField);
    // Empty until a name is written, so key and path alone give "key","path" with no leading
    // comma.
    const char* separator = "";
    for (std::size_t i = 0; i < TextFields; ++i) {
        if (replaced[i]) {
            AppendFormat(out, "%s\"%s\"", separator, TextFieldNames[i]);
            separator = ",";
        }
    }
    Append(out, ObjectEnd);
}

} // namespace

Reply ReplyToList(const Judged& judged, const SYSTEMTIME& now)
{
    if (judged.failed) {
        return ReplyToCheck(judged, now);
    }
    // A listing whole or none: a service whose texts the room could not
    // keep is never listed without them.
    for (std::size_t i = 0; i < judged.count; ++i) {
        if (judged.records[i].texts.pastRoom) {
            return ReplyUnknown(TextsPastRoom);
        }
    }
    const WCHAR* computer = judged.wide[judged.arguments->computer];
    TextBuffer out = BufferOver(ListText, sizeof ListText);
    Append(out, ListStart);
    for (std::size_t i = 0; i < judged.count; ++i) {
        if (i > 0) {
            Append(out, ",");
        }
        AppendObject(out, judged.records[i], computer);
    }
    Append(out, ListEnd);
    // A full buffer stays full, so a cut anywhere shows here. An array of exactly ListBytes - 1
    // bytes is refused too, as it looks the same as a cut one.
    if (out.used + 1 >= out.size) {
        (void)std::snprintf(Problem, sizeof Problem, TooLongFormat,
                            static_cast<unsigned long>(ListBytes));
        return ReplyUnknown(Problem);
    }
    return Reply{PluginOk, out.text};
}

