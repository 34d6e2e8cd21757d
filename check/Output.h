#pragma once

#include <cstddef>

// The answer as it is written: a fixed buffer, and names shown as agents
// can show them.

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
// (the Unicode control pictures, U+FFFD for the rest and for what
// HiddenCharacterAt names), so that no name can end the line, start long
// output or turn the line round. The rest of the UTF-8 is kept.
void AppendShown(TextBuffer& buffer, const char* name);

// The same, for the first line, where Nagios Core turns each ";" into ":":
// a ";" is shown as a look-alike (U+FF1B) too.
void AppendShownOnFirstLine(TextBuffer& buffer, const char* name);

// printf's contract; the format is always one of the plugin's own constants.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendFormat(TextBuffer& buffer, const char* format, ...);

// A separator shown instead of "|" in a name.
constexpr char PerformanceDataSeparator = '|';
constexpr char SeparatorStandIn = '/';
