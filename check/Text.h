#pragma once

#include "common/Platform.h"

#include <cstddef>

// The plugin's texts: UTF-16 from and to the platform, UTF-8 to the agent.

// Where the text's first surrogate without its partner stands (in UTF-16
// units), or NoLoneSurrogate when it is well-formed UTF-16.
constexpr std::size_t NoLoneSurrogate = static_cast<std::size_t>(-1);
std::size_t LoneSurrogateAt(const WCHAR* text);

// Well-formed UTF-16, NUL-terminated, as NUL-terminated UTF-8 in `into`;
// false, with `into` empty, when it does not fit in `size` bytes.
bool ToUtf8(const WCHAR* text, char* into, std::size_t size);

// UTF-8, NUL-terminated, as NUL-terminated UTF-16 in `into`; false, with
// `into` empty, when it does not fit in `units` units or is not UTF-8.
bool ToUtf16(const char* text, WCHAR* into, std::size_t units);

// Whether two texts (lengths in UTF-16 units) are the same in any case: the
// platform's own rule, each unit upper-cased by the system's table
// (CompareStringOrdinal), as for patterns and computer names alike.
bool SameInAnyCase(const WCHAR* first, std::size_t firstUnits, const WCHAR* second,
                   std::size_t secondUnits);

// Whether the name matches the pattern, in which "*" stands for any run of
// characters and "?" for one character (a surrogate pair is one); the rest
// matches by SameInAnyCase.
bool MatchesPattern(const WCHAR* pattern, const WCHAR* name);

// Where an answer is written: a fixed buffer, always NUL-terminated, that
// cuts short whatever would not fit.
struct TextBuffer
{
    char* text;
    std::size_t size;
    std::size_t used;
};
TextBuffer BufferOver(char* text, std::size_t size);

void Append(TextBuffer& buffer, const char* text);

// A name as an agent can show it: "|" (kept for performance data) as "/",
// and every control character, line ends among them, as a visible stand-in
// (the Unicode control pictures, U+FFFD for the rest), so that no name can
// end the line or start long output. The rest of the UTF-8 is kept.
void AppendShown(TextBuffer& buffer, const char* name);

// printf's contract; the format is always one of the plugin's own constants.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendFormat(TextBuffer& buffer, const char* format, ...);

// A separator shown instead of "|" in a name.
constexpr char PerformanceDataSeparator = '|';
constexpr char SeparatorStandIn = '/';
