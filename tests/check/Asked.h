#pragma once

// The plugin's check as its exe makes it, for the unit tests over the fake:
// the arguments held as the exe holds them, the check run to its end, and
// the answer with every call the check made.
#include "check/Answer.h"
#include "check/Check.h"
#include "check/List.h"
#include "tests/fake/Fake.h"

#include <string>
#include <vector>

// The arguments in UTF-8 and in UTF-16, alive for as long as the records
// point into them: until the next Hold.
struct HeldArguments
{
    std::vector<std::string> text;
    std::vector<FakeText> wide;
    std::vector<const char*> textPointers;
    std::vector<const WCHAR*> widePointers;
    CheckArguments read = {};
    CheckRequest request = {};
};

// The program's name first, then the arguments given.
HeldArguments& Hold(std::vector<std::string> arguments);

// The check's context, in static storage as the exe holds it, made ready
// for the arguments held: at most `connections` connections (0: the
// pool's own bound).
CheckContext& Begin(const HeldArguments& held, std::size_t connections = 0);

struct Answered
{
    int code;
    std::string text;
    std::vector<std::string> calls; // every call the check made
};

// The check and its answer; a misuse is answered as the exe answers it,
// and makes no call.
Answered Ask(const std::vector<std::string>& arguments, std::size_t connections = 0);
