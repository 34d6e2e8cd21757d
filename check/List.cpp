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
constexpr char ObjectStart[] = "\n{\"key\":";
constexpr char DisplayField[] = ",\"display_name\":";
constexpr char StateField[] = ",\"state\":";
constexpr char StartTypeField[] = ",\"start_type\":";
constexpr char DelayedField[] = ",\"delayed_start\":";
constexpr char TriggersField[] = ",\"triggers\":";
constexpr char ObjectEnd[] = "}";
constexpr char Null[] = "null";
constexpr char TooLongFormat[] = "the list of services is longer than %lu bytes";

char ListText[ListBytes];
char Problem[128];

// A JSON string from UTF-16: what JSON must escape escaped, a lone
// surrogate as its escape, the rest as UTF-8.
void AppendString(TextBuffer& out, const WCHAR* text)
{
    Append(out, "\"");
    for (std::size_t at = 0; text != nullptr && text[at] != 0; ++at) {
        const auto unit = static_cast<unsigned long>(text[at]);
        char bytes[8] = {};
        if (unit == '"' || unit == '\\') {
            bytes[0] = '\\';
            bytes[1] = static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                   text[at + 1] <= 0xDFFF) {
            const auto low = static_cast<unsigned long>(text[at + 1]);
            bytes[EncodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), bytes)] = '\0';
            ++at;
        } else if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            // A control character, or a surrogate without its partner.
            (void)std::snprintf(bytes, sizeof bytes, "\\u%04lx", unit);
        } else {
            bytes[EncodeUtf8(unit, bytes)] = '\0';
        }
        Append(out, bytes);
    }
    Append(out, "\"");
}

void AppendFlag(TextBuffer& out, bool read, Flag flag)
{
    Append(out, !read || flag == Flag::NotAnswered ? Null : flag == Flag::Yes ? "true" : "false");
}

void AppendObject(TextBuffer& out, const ServiceRecord& record)
{
    Append(out, ObjectStart);
    AppendString(out, record.key);
    Append(out, DisplayField);
    AppendString(out, record.display);
    Append(out, StateField);
    const char* state = StateName(record.currentState);
    if (state != nullptr) {
        AppendFormat(out, "\"%s\"", state);
    } else {
        AppendFormat(out, "%lu", static_cast<unsigned long>(record.currentState));
    }
    const bool read = record.outcome.load(std::memory_order_relaxed) == Outcome::Read;
    Append(out, StartTypeField);
    if (read && StartTypeWordOf(record.startType) != nullptr) {
        AppendFormat(out, "\"%s\"", StartTypeWordOf(record.startType));
    } else {
        Append(out, Null);
    }
    Append(out, DelayedField);
    AppendFlag(out, read, record.delayed);
    Append(out, TriggersField);
    AppendFlag(out, read, record.triggers);
    Append(out, ObjectEnd);
}

} // namespace

Reply ReplyToList(const Judged& judged, const SYSTEMTIME& now)
{
    if (judged.failed) {
        return ReplyToCheck(judged, now);
    }
    TextBuffer out = BufferOver(ListText, sizeof ListText);
    Append(out, ListStart);
    for (std::size_t i = 0; i < judged.count; ++i) {
        if (i > 0) {
            Append(out, ",");
        }
        AppendObject(out, judged.records[i]);
    }
    Append(out, ListEnd);
    if (out.used + 1 >= out.size) {
        (void)std::snprintf(Problem, sizeof Problem, TooLongFormat,
                            static_cast<unsigned long>(ListBytes));
        return ReplyUnknown(Problem);
    }
    return Reply{PluginOk, out.text};
}

