/*
 * Converts NUL-terminated text between UTF-16 and UTF-8 and inspects single characters, keeping no
 * state between calls. ToUtf8 joins surrogate pairs into code points and hands each to EncodeUtf8;
 * ToUtf16 decodes and checks the bytes itself and splits large code points into pairs again. Both
 * write into the caller's buffer and, if it has any room, empty it on failure, so no cut text is
 * left there. LoneSurrogateAt finds the ill-formed UTF-16 that ToUtf8 would replace without
 * reporting it.
 */
#include "check/Text.h"

#include <cstring>

namespace
{

constexpr unsigned HighSurrogateFirst = 0xD800;
constexpr unsigned LowSurrogateFirst = 0xDC00;
constexpr unsigned SurrogateLast = 0xDFFF;
constexpr unsigned long Replacement = 0xFFFD;

bool IsHigh(unsigned unit)
{
    return unit >= HighSurrogateFirst && unit < LowSurrogateFirst;
}

bool IsLow(unsigned unit)
{
    return unit >= LowSurrogateFirst && unit <= SurrogateLast;
}

} // namespace

// The lead byte carries the length and the top bits, each byte after it six more: U+20AC becomes
// E2 82 AC. Surrogates and values above 0x10FFFF are not refused here, so the caller must rule
// them out.
std::size_t EncodeUtf8(unsigned long point, char* into)
{
    if (point < 0x80) {
        into[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        into[0] = static_cast<char>(0xC0 | (point >> 6));
        into[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        into[0] = static_cast<char>(0xE0 | (point >> 12));
        into[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        into[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    into[0] = static_cast<char>(0xF0 | (point >> 18));
    into[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    into[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    into[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

namespace
{

unsigned Unit(WCHAR unit)
{
    return static_cast<unsigned>(unit);
}

} // namespace

// The second unit is read only after a high surrogate, so the read stops at the terminator at the
// latest. On the terminator itself the answer is still 1, so a loop must test for the end first.
std::size_t UnitsAt(const WCHAR* at)
{
    return IsHigh(Unit(at[0])) && IsLow(Unit(at[1])) ? 2 : 1;
}

std::size_t LoneSurrogateAt(const WCHAR* text)
{
    for (std::size_t at = 0; text[at] != 0; ++at) {
        const unsigned unit = Unit(text[at]);
        if (IsHigh(unit)) {
            if (!IsLow(Unit(text[at + 1]))) {
                return at;
            }
            // Steps over the low half of a good pair, which the next turn would otherwise report
            // as lone.
            ++at;
        } else if (IsLow(unit)) {
            return at;
        }
    }
    return NoLoneSurrogate;
}

bool ToUtf8(const WCHAR* text, char* into, std::size_t size)
{
    std::size_t used = 0;
    for (std::size_t at = 0; text[at] != 0; ++at) {
        unsigned long point = Unit(text[at]);
        if (IsHigh(Unit(text[at])) && IsLow(Unit(text[at + 1]))) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point = 0x10000 + ((point - HighSurrogateFirst) << 10) +
                    (Unit(text[at + 1]) - LowSurrogateFirst);
            ++at;
        } else if (IsHigh(Unit(text[at])) || IsLow(Unit(text[at]))) {
            point = Replacement;
        }
        char bytes[4];
        const std::size_t count = EncodeUtf8(point, bytes);
        // The comparison keeps one byte for the NUL: a three-byte character fits an empty buffer
        // of 4, not one of 3.
        if (used + count >= size) {
            if (size > 0) {
                into[0] = '\0';
            }
            return false;
        }
        std::memcpy(into + used, bytes, count);
        used += count;
    }
    if (size == 0) {
        return false;
    }
    into[used] = '\0';
    return true;
}

bool ToUtf16(const char* text, WCHAR* into, std::size_t units)
{
    std::size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; bytes[at] != 0;) {
        const unsigned first = bytes[at];
        std::size_t length = 1;
        unsigned long point = first;
        if (first >= 0xF0 && first < 0xF5) {
            length = 4;
            point = first & 0x07U;
        } else if (first >= 0xE0) {
            // Leads from F5 up also land here and get length 0, which marks the sequence as
            // invalid.
            length = first < 0xF0 ? 3 : 0;
            point = first & 0x0FU;
        } else if (first >= 0xC2) {
            length = 2;
            point = first & 0x1FU;
        } else if (first >= 0x80) {
            // A continuation byte without a lead, or C0 or C1, which could only begin an overlong
            // form.
            length = 0;
        }
        for (std::size_t i = 1; i < length; ++i) {
            // A NUL is no continuation byte, so a sequence cut short by the end stops here and
            // nothing past the terminator is read.
            if ((bytes[at + i] & 0xC0U) != 0x80) {
                length = 0;
                break;
            }
            point = (point << 6) | (bytes[at + i] & 0x3FU);
        }
        // Only the shortest form counts: E0 80 80 would decode to 0 in three bytes and is refused,
        // as are encoded surrogates and F4 90 80 80, which gives 0x110000.
        const bool valid = length != 0 && point <= 0x10FFFF &&
                           !(point >= HighSurrogateFirst && point <= SurrogateLast) &&
                           !(length == 3 && point < 0x800) && !(length == 4 && point < 0x10000);
        const std::size_t needed = point >= 0x10000 ? 2 : 1;
        if (!valid || used + needed >= units) {
            if (units > 0) {
                into[0] = 0;
            }
            return false;
        }
        if (point >= 0x10000) {
            into[used++] = static_cast<WCHAR>(HighSurrogateFirst + ((point - 0x10000) >> 10));
            into[used++] = static_cast<WCHAR>(LowSurrogateFirst + ((point - 0x10000) & 0x3FF));
        } else {
            into[used++] = static_cast<WCHAR>(point);
        }
        at += length;
    }
    if (units == 0) {
        return false;
    }
    into[used] = 0;
    return true;
}

namespace
{

struct PointRange
{
    unsigned long first;
    unsigned long last;
};

constexpr PointRange HiddenCharacters[] = {
    {0x80, 0x9F},     // C1 controls, NEL among them
    {0x61C, 0x61C},   // Arabic letter mark
    {0x200B, 0x200F}, // zero-width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E}, // line and paragraph separators; LRE, RLE, PDF, LRO, RLO
    {0x2060, 0x206F}, // word joiner, invisible operators; LRI, RLI, FSI, PDI
    {0xFEFF, 0xFEFF}, // zero-width no-break space (a byte order mark)
    {0xFFFE, 0xFFFF}, // noncharacters
};

bool IsContinuation(unsigned byte)
{
    return (byte & 0xC0U) == 0x80;
}

} // namespace

// A malformed or cut sequence gives 0, the same as a character outside the table. E2 80 AE decodes
// to 0x202E, falls in the fourth range and gives 3.
std::size_t HiddenCharacterAt(const char* at)
{
    // All of them take two or three bytes of UTF-8.
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    unsigned long point = 0;
    std::size_t length = 0;
    if (bytes[0] >= 0xC2 && bytes[0] < 0xE0 && IsContinuation(bytes[1])) {
        point = ((bytes[0] & 0x1FUL) << 6) | (bytes[1] & 0x3FUL);
        length = 2;
    } else if (bytes[0] >= 0xE0 && bytes[0] < 0xF0 && IsContinuation(bytes[1]) &&
               IsContinuation(bytes[2])) {
        point = ((bytes[0] & 0x0FUL) << 12) | ((bytes[1] & 0x3FUL) << 6) | (bytes[2] & 0x3FUL);
        length = 3;
    } else {
        return 0;
    }
    for (const PointRange& range : HiddenCharacters) {
        if (point >= range.first && point <= range.last) {
            return length;
        }
    }
    return 0;
}
