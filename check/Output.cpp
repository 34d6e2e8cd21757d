/*
 * Writes text into a caller's fixed buffer and cuts what does not fit. The count in used leaves
 * out the NUL and stays below size, so Append and AppendFormat can be mixed freely, and a full
 * buffer stays full. Both AppendShown forms go through AppendShownAs, which replaces characters
 * before Append stores them.
 */
#include "check/Output.h"

#include "check/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// Control pictures: U+2400 for NUL to U+241F for US, U+2421 for DEL.
constexpr unsigned long ControlPictures = 0x2400;
constexpr unsigned long DeletePicture = 0x2421;
constexpr unsigned long Replacement = 0xFFFD;

} // namespace

// The size must be at least 1, for the NUL; the memory stays the caller's.
TextBuffer BufferOver(char* text, std::size_t size)
{
    text[0] = '\0';
    return TextBuffer{text, size, 0};
}

void Append(TextBuffer& buffer, const char* text)
{
    const std::size_t length = std::strlen(text);
    // With size 8 and used 5 the room is 2: "abc" leaves "ab" and the NUL at 7. The cut counts
    // bytes, so it can split a UTF-8 character.
    const std::size_t room = buffer.size - 1 - buffer.used;
    const std::size_t count = length < room ? length : room;
    std::memcpy(buffer.text + buffer.used, text, count);
    buffer.used += count;
    buffer.text[buffer.used] = '\0';
}

namespace
{

constexpr unsigned long SemicolonLookAlike = 0xFF1B;

void AppendShownAs(TextBuffer& buffer, const char* name, bool firstLine)
{
    // Unsigned, or bytes from 0x80 up could be negative and pass for control characters.
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (std::size_t at = 0; bytes[at] != 0; ++at) {
        char shown[5] = {};
        const unsigned current = bytes[at];
        if (current < 0x20) {
            shown[EncodeUtf8(ControlPictures + current, shown)] = '\0';
        } else if (current == 0x7F) {
            shown[EncodeUtf8(DeletePicture, shown)] = '\0';
        } else if (current == static_cast<unsigned char>(PerformanceDataSeparator)) {
            shown[0] = SeparatorStandIn;
        } else if (current == ';' && firstLine) {
            shown[EncodeUtf8(SemicolonLookAlike, shown)] = '\0';
        } else if (const std::size_t hidden = HiddenCharacterAt(name + at); hidden != 0) {
            shown[EncodeUtf8(Replacement, shown)] = '\0';
            // The loop's own step takes the last byte: a hidden character of three bytes moves on
            // by 2 + 1 and shows one U+FFFD.
            at += hidden - 1;
        } else {
            shown[0] = static_cast<char>(current);
        }
        Append(buffer, shown);
    }
}

} // namespace

void AppendShown(TextBuffer& buffer, const char* name)
{
    AppendShownAs(buffer, name, false);
}

void AppendShownOnFirstLine(TextBuffer& buffer, const char* name)
{
    AppendShownAs(buffer, name, true);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own contract
void AppendFormat(TextBuffer& buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Counts the NUL, as vsnprintf does, unlike the room in Append.
    const std::size_t room = buffer.size - buffer.used;
    const int written = std::vsnprintf(buffer.text + buffer.used, room, format, arguments);
    va_end(arguments);
    if (written > 0) {
        const auto count = static_cast<std::size_t>(written);
        // vsnprintf returns the length it wanted: 12 in a room of 10 stored only 9, so used
        // becomes size - 1.
        buffer.used = count < room ? buffer.used + count : buffer.size - 1;
    }
}
