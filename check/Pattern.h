#pragma once

#include "common/Platform.h"

#include <cstddef>

// The plugin's one rule for "any case", for patterns and computer names
// alike.

// Whether two texts (lengths in UTF-16 units) are the same in any case: the
// platform's own rule, each unit upper-cased by the system's table
// (CompareStringOrdinal), as for patterns and computer names alike.
bool SameInAnyCase(const WCHAR* first, std::size_t firstUnits, const WCHAR* second,
                   std::size_t secondUnits);

// Whether the name matches the pattern, in which "*" stands for any run of
// characters and "?" for one character (a surrogate pair is one); the rest
// matches by SameInAnyCase.
bool MatchesPattern(const WCHAR* pattern, const WCHAR* name);
