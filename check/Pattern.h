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

// How two NUL-terminated texts order in any case by that same rule:
// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN. Key names are sorted and
// found by it, so that "the same service" means one thing everywhere.
int CompareInAnyCase(const WCHAR* first, const WCHAR* second);

// Whether the name matches the pattern, in which "*" stands for any run of
// characters and "?" for one character (a surrogate pair is one); the rest
// matches by SameInAnyCase.
bool MatchesPattern(const WCHAR* pattern, const WCHAR* name);
