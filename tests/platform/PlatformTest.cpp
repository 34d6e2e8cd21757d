// The plugin's case rule, and what it takes for this computer, against the
// real platform rather than the fake: check_platform_tests.exe links the
// check library with win32/, so every comparison and every name here is the
// system's own (Wine's, when run here).
#include "check/Pattern.h"
#include "check/ThisComputer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The platform's own upper or lower case of one character, by the invariant
// locale; the character itself where it maps to more or to nothing.
WCHAR CaseOf(WCHAR character, DWORD how)
{
    WCHAR mapped[4] = {};
    const int units =
        LCMapStringEx(LOCALE_NAME_INVARIANT, how, &character, 1, mapped, 4, nullptr, nullptr, 0);
    return units == 1 ? mapped[0] : character;
}

bool IsWildcardOrNotACharacter(unsigned point)
{
    return point == 0 || point == '*' || point == '?' || (point >= 0xD800 && point <= 0xDFFF) ||
           point > 0xFFFF;
}

std::string Hex(unsigned point)
{
    char text[8];
    (void)std::snprintf(text, sizeof text, "U+%04X", point);
    return text;
}

// Each character of the Basic Multilingual Plane as a pattern, alone and
// between wildcards, against its upper case and its lower case: it matches
// exactly where the platform upper-cases both sides alike, and not its
// neighbour where that has another upper case (the Latin Extended-A pairs
// sit one apart, which the hand-written fold got wrong).
TEST(PlatformCase, EveryBmpCharacterMatchesItsCasesAndNotItsNeighbour)
{
    std::vector<std::string> wrong;
    unsigned withAnotherUpperCase = 0;
    for (unsigned point = 1; point <= 0xFFFF; ++point) {
        if (IsWildcardOrNotACharacter(point)) {
            continue;
        }
        const auto character = static_cast<WCHAR>(point);
        const WCHAR upper = CaseOf(character, LCMAP_UPPERCASE);
        if (upper != character) {
            ++withAnotherUpperCase;
        }
        std::vector<WCHAR> others = {upper, CaseOf(character, LCMAP_LOWERCASE)};
        if (!IsWildcardOrNotACharacter(point + 1)) {
            others.push_back(static_cast<WCHAR>(point + 1));
        }
        for (const WCHAR other : others) {
            const bool same = CaseOf(other, LCMAP_UPPERCASE) == upper;
            const WCHAR alone[] = {character, 0};
            const WCHAR name[] = {other, 0};
            const WCHAR between[] = {'?', character, '*', 0};
            const WCHAR longer[] = {'x', other, 'y', 'z', 0};
            if (MatchesPattern(alone, name) != same || MatchesPattern(between, longer) != same) {
                wrong.push_back(Hex(point) + (same ? " does not match " : " matches ") +
                                Hex(other));
            }
        }
    }
    std::string listed;
    for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) {
        listed += wrong[i] + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first:\n" << listed;
    // Not a walk over characters that all map to themselves.
    EXPECT_GT(withAnotherUpperCase, 1000U);
}

// This computer by each of the names the system gives it, as an agent's
// configuration may spell them; and not by a name beside them.
TEST(PlatformComputer, EachOfItsOwnNamesIsThisComputer)
{
    for (const COMPUTER_NAME_FORMAT format :
         {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
        WCHAR name[256] = {};
        DWORD length = 256;
        ASSERT_NE(GetComputerNameExW(format, name, &length), FALSE) << format;
        ASSERT_GT(length, 0U) << format;
        std::wstring upper(name, length);
        std::wstring lower(name, length);
        (void)LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name, static_cast<int>(length),
                            upper.data(), static_cast<int>(length), nullptr, nullptr, 0);
        (void)LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, name, static_cast<int>(length),
                            lower.data(), static_cast<int>(length), nullptr, nullptr, 0);
        for (const std::wstring& spelled :
             {upper, lower, L"\\\\" + upper, lower + L".", L"\\\\" + lower + L"."}) {
            EXPECT_TRUE(IsThisComputer(spelled.c_str())) << format;
        }
        EXPECT_FALSE(IsThisComputer((upper + L"X").c_str())) << format;
        EXPECT_FALSE(IsThisComputer((L"X" + lower).c_str())) << format;
    }
    for (const wchar_t* loopback : {L"localhost.", L"127.0.0.2", L"[::1]"}) {
        EXPECT_TRUE(IsThisComputer(loopback));
    }
}

} // namespace
