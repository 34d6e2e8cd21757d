#include "check/Labels.h"

#include "check/Capacity.h"
#include "check/Pattern.h"
#include "check/Record.h"
#include "check/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr char LabelFormat[] = " '%s'=%lu";
constexpr char NotReadFormat[] = " '%s'=%u";
constexpr char CopyFormat[] = "%s#%u";
constexpr unsigned long Replacement = 0xFFFD;

// A label's text: a key shown, at most three bytes for each of its units,
// and a number after it.
constexpr std::size_t MostLabelBytes = KeyNameUnits * 3 * 3 + 16;
constexpr std::size_t MostLabelUnits = MostLabelBytes;

// The answer's room for labels: one thread answers at a time.
char Room[LabelBytes];
std::size_t LabelAt[MostRecords];
std::size_t Order[MostRecords];
unsigned CopyOf[MostRecords];
char Text[LabelBytes];
WCHAR FirstUnits[MostLabelUnits];
WCHAR SecondUnits[MostLabelUnits];

// A key as the first line shows a name, then the quote and "=" as
// look-alikes (U+2019, U+FF1D); a surrogate without its partner as
// U+FFFD, as any text the answer cannot hold whole.
void LabelOf(const WCHAR* key, char* into, std::size_t size)
{
    WCHAR units[KeyNameUnits] = {};
    std::size_t count = 0;
    for (; key[count] != 0 && count + 1 < KeyNameUnits; ++count) {
        units[count] = key[count];
    }
    for (std::size_t lone = LoneSurrogateAt(units); lone != NoLoneSurrogate;
         lone = LoneSurrogateAt(units)) {
        units[lone] = static_cast<WCHAR>(Replacement);
    }
    char utf8[KeyNameUnits * 3] = {};
    (void)ToUtf8(units, utf8, sizeof utf8);
    char shownText[KeyNameUnits * 9] = {};
    TextBuffer shown = BufferOver(shownText, sizeof shownText);
    AppendShownOnFirstLine(shown, utf8);
    std::size_t used = 0;
    for (const char* c = shownText; *c != '\0' && used + 4 < size; ++c) {
        if (*c == '\'') {
            into[used++] = static_cast<char>(0xE2); // U+2019
            into[used++] = static_cast<char>(0x80);
            into[used++] = static_cast<char>(0x99);
        } else if (*c == '=') {
            into[used++] = static_cast<char>(0xEF); // U+FF1D
            into[used++] = static_cast<char>(0xBC);
            into[used++] = static_cast<char>(0x9D);
        } else {
            into[used++] = *c;
        }
    }
    into[used] = '\0';
}

// The order of two labels in any case, by the platform's rule.
int Compare(const char* first, const char* second)
{
    if (!ToUtf16(first, FirstUnits, MostLabelUnits) ||
        !ToUtf16(second, SecondUnits, MostLabelUnits)) {
        const int order = std::strcmp(first, second);
        return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
    }
    return CompareInAnyCase(FirstUnits, SecondUnits);
}

// Whether a label the same as this one in any case is among the sorted.
bool AmongLabels(const char* label, std::size_t labelled)
{
    std::size_t low = 0;
    std::size_t high = labelled;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = Compare(Room + LabelAt[Order[middle]], label);
        if (order == CSTR_EQUAL) {
            return true;
        }
        if (order == CSTR_LESS_THAN) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

} // namespace

Labels MakeLabels(const Judged& judged)
{
    Labels labels = {Text, 0, 0};
    Text[0] = '\0';
    std::size_t labelled = 0;
    std::size_t roomUsed = 0;
    unsigned notRead = 0;
    for (std::size_t i = 0; i < judged.count; ++i) {
        const Judgement& judgement = judged.judgements[i];
        const ServiceRecord& record = judged.records[i];
        // What the counts count: under --automatic every running service,
        // its state the listing's, whatever else was read of it.
        const bool running = InAllRunning(record, judgement, *judged.rule);
        const bool counted = running || judgement.role == Role::Checked ||
                             judgement.role == Role::AnyRunning;
        if (!running && (judgement.role == Role::NotRead || judgement.role == Role::Unsettled ||
                         (counted && record.outcome.load(std::memory_order_relaxed) != Outcome::Read))) {
            ++notRead;
            continue;
        }
        if (!counted || record.key == nullptr) {
            continue;
        }
        char label[MostLabelBytes];
        LabelOf(record.key, label, sizeof label);
        const std::size_t length = std::strlen(label) + 1;
        if (roomUsed + length > sizeof Room) {
            ++labels.leftOut;
            continue;
        }
        std::memcpy(Room + roomUsed, label, length);
        LabelAt[i] = roomUsed;
        roomUsed += length;
        Order[labelled++] = i;
    }
    // By label in any case, then by place; std::sort asks for no memory.
    std::sort(Order, Order + labelled, [](std::size_t a, std::size_t b) {
        const int order = Compare(Room + LabelAt[a], Room + LabelAt[b]);
        return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
    });
    TextBuffer out = BufferOver(Text, sizeof Text);
    // Room kept for the count of those not read.
    const std::size_t keep = notRead > 0 ? sizeof NotReadLabel + 24 : 0;
    for (std::size_t at = 0; at < labelled; ++at) {
        const std::size_t i = Order[at];
        const char* label = Room + LabelAt[i];
        char numbered[MostLabelBytes + 16];
        (void)std::snprintf(numbered, sizeof numbered, "%s", label);
        CopyOf[at] = 1;
        if (at > 0 && Compare(Room + LabelAt[Order[at - 1]], label) == CSTR_EQUAL) {
            // Numbered past any label that holds the number already.
            unsigned copy = CopyOf[at - 1];
            do {
                ++copy;
                (void)std::snprintf(numbered, sizeof numbered, CopyFormat, label, copy);
            } while (AmongLabels(numbered, labelled) ||
                     Compare(numbered, NotReadLabel) == CSTR_EQUAL);
            CopyOf[at] = copy;
        } else if (notRead > 0 && Compare(label, NotReadLabel) == CSTR_EQUAL) {
            unsigned copy = 1;
            do {
                ++copy;
                (void)std::snprintf(numbered, sizeof numbered, CopyFormat, label, copy);
            } while (AmongLabels(numbered, labelled));
            CopyOf[at] = copy;
        }
        char whole[MostLabelBytes + 48];
        (void)std::snprintf(whole, sizeof whole, LabelFormat, numbered,
                            static_cast<unsigned long>(judged.records[i].currentState));
        if (out.used + std::strlen(whole) + keep + 1 >= out.size) {
            labels.leftOut += static_cast<unsigned>(labelled - at);
            break;
        }
        Append(out, whole);
        ++labels.count;
    }
    if (notRead > 0) {
        AppendFormat(out, NotReadFormat, NotReadLabel, notRead);
        ++labels.count;
    }
    return labels;
}
