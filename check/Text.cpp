#include "check/Text.h"

#include "check/PluginControl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned HighSurrogateFirst = 0xD800;
constexpr unsigned LowSurrogateFirst = 0xDC00;
constexpr unsigned SurrogateLast = 0xDFFF;

bool IsHigh(unsigned unit)
{
    return unit >= HighSurrogateFirst && unit < LowSurrogateFirst;
}

bool IsLow(unsigned unit)
{
    return unit >= LowSurrogateFirst && unit <= SurrogateLast;
}

// A code point as UTF-8; the bytes written.
std::size_t Encode(unsigned long point, char* into)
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

unsigned Unit(WCHAR unit)
{
    return static_cast<unsigned>(unit);
}

// The units of the character that begins here: two for a surrogate pair.
std::size_t UnitsAt(const WCHAR* at)
{
    return IsHigh(Unit(at[0])) && IsLow(Unit(at[1])) ? 2 : 1;
}

// Control pictures: U+2400 for NUL to U+241F for US, U+2421 for DEL.
constexpr unsigned long ControlPictures = 0x2400;
constexpr unsigned long DeletePicture = 0x2421;
constexpr unsigned long Replacement = 0xFFFD;

} // namespace

std::size_t LoneSurrogateAt(const WCHAR* text)
{
    for (std::size_t at = 0; text[at] != 0; ++at) {
        const unsigned unit = Unit(text[at]);
        if (IsHigh(unit)) {
            if (!IsLow(Unit(text[at + 1]))) {
                return at;
            }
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
            point = 0x10000 + ((point - HighSurrogateFirst) << 10) +
                    (Unit(text[at + 1]) - LowSurrogateFirst);
            ++at;
        } else if (IsHigh(Unit(text[at])) || IsLow(Unit(text[at]))) {
            point = Replacement;
        }
        char bytes[4];
        const std::size_t count = Encode(point, bytes);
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
            length = first < 0xF0 ? 3 : 0;
            point = first & 0x0FU;
        } else if (first >= 0xC2) {
            length = 2;
            point = first & 0x1FU;
        } else if (first >= 0x80) {
            length = 0;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((bytes[at + i] & 0xC0U) != 0x80) {
                length = 0;
                break;
            }
            point = (point << 6) | (bytes[at + i] & 0x3FU);
        }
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

bool SameInAnyCase(const WCHAR* first, std::size_t firstUnits, const WCHAR* second,
                   std::size_t secondUnits)
{
    return ServiceControl::CompareStringOrdinal(first, static_cast<int>(firstUnits), second,
                                                static_cast<int>(secondUnits),
                                                TRUE) == CSTR_EQUAL;
}

// The classic two-pointer match, a character at a time: on a mismatch after
// a "*", the star takes one more character and the rest is tried again;
// linear in practice and never recursive, whatever the pattern.
bool MatchesPattern(const WCHAR* pattern, const WCHAR* name)
{
    const WCHAR* star = nullptr;
    const WCHAR* resume = nullptr;
    while (*name != 0) {
        const std::size_t nameUnits = UnitsAt(name);
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?') {
            ++pattern;
            name += nameUnits;
        } else if (*pattern != 0 && SameInAnyCase(pattern, UnitsAt(pattern), name, nameUnits)) {
            pattern += UnitsAt(pattern);
            name += nameUnits;
        } else if (star != nullptr) {
            pattern = star + 1;
            resume += UnitsAt(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == 0;
}

TextBuffer BufferOver(char* text, std::size_t size)
{
    text[0] = '\0';
    return TextBuffer{text, size, 0};
}

void Append(TextBuffer& buffer, const char* text)
{
    const std::size_t length = std::strlen(text);
    const std::size_t room = buffer.size - 1 - buffer.used;
    const std::size_t count = length < room ? length : room;
    std::memcpy(buffer.text + buffer.used, text, count);
    buffer.used += count;
    buffer.text[buffer.used] = '\0';
}

void AppendShown(TextBuffer& buffer, const char* name)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (std::size_t at = 0; bytes[at] != 0; ++at) {
        char shown[5] = {};
        const unsigned current = bytes[at];
        if (current < 0x20) {
            shown[Encode(ControlPictures + current, shown)] = '\0';
        } else if (current == 0x7F) {
            shown[Encode(DeletePicture, shown)] = '\0';
        } else if (current == static_cast<unsigned char>(PerformanceDataSeparator)) {
            shown[0] = SeparatorStandIn;
        } else if (current == 0xC2 && bytes[at + 1] >= 0x80 && bytes[at + 1] <= 0x9F) {
            // The C1 controls, NEL among them.
            shown[Encode(Replacement, shown)] = '\0';
            ++at;
        } else if (current == 0xE2 && bytes[at + 1] == 0x80 &&
                   (bytes[at + 2] == 0xA8 || bytes[at + 2] == 0xA9)) {
            // The line and paragraph separators.
            shown[Encode(Replacement, shown)] = '\0';
            at += 2;
        } else {
            shown[0] = static_cast<char>(current);
        }
        Append(buffer, shown);
    }
}

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own contract
void AppendFormat(TextBuffer& buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::size_t room = buffer.size - buffer.used;
    const int written = std::vsnprintf(buffer.text + buffer.used, room, format, arguments);
    va_end(arguments);
    if (written > 0) {
        const auto count = static_cast<std::size_t>(written);
        buffer.used = count < room ? buffer.used + count : buffer.size - 1;
    }
}
