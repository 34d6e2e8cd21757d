#pragma once

#include "check/Arguments.h"
#include "common/Platform.h"

// What the agent asked, as every stage takes it: the arguments as read,
// and each argument both as the platform takes it (UTF-16) and as the
// answer shows it (UTF-8), by its place.
struct CheckRequest
{
    const CheckArguments* arguments;
    const WCHAR* const* wide;
    const char* const* text;
};
