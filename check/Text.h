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

// The units of the character that begins here: two for a surrogate pair.
std::size_t UnitsAt(const WCHAR* at);

// A code point as UTF-8 in `into` (room for four bytes); the bytes written.
std::size_t EncodeUtf8(unsigned long point, char* into);

// The length in bytes of the UTF-8 character that begins here when a name
// must not carry it to a viewer as it is, else 0: the C1 controls, the line
// and paragraph separators, the bidi controls (marks, embeddings,
// overrides, isolates, U+061C) and the invisible format characters (U+200B
// to U+200D, U+2060 to U+206F, U+FEFF), and the noncharacters U+FFFE and
// U+FFFF. Each ends a line, turns what follows it round or hides that it
// is there: an open U+202E shows the rest of a line reversed.
std::size_t HiddenCharacterAt(const char* at);
