#include "check/Pattern.h"

#include "services/PluginControl.h"
#include "check/Text.h"

#include <string>

bool SameInAnyCase(const WCHAR* first, std::size_t firstUnits, const WCHAR* second,
                   std::size_t secondUnits)
{
    return ServiceControl::CompareStringOrdinal(first, static_cast<int>(firstUnits), second,
                                                static_cast<int>(secondUnits),
                                                TRUE) == CSTR_EQUAL;
}

int CompareInAnyCase(const WCHAR* first, const WCHAR* second)
{
    return ServiceControl::CompareStringOrdinal(
        first, static_cast<int>(std::char_traits<WCHAR>::length(first)), second,
        static_cast<int>(std::char_traits<WCHAR>::length(second)), TRUE);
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
