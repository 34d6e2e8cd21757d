#pragma once

// First, so that on Windows the step named OpenService is spelled as
// <windows.h> spells it (a macro for OpenServiceA) in every file alike.
#include "common/Platform.h"

// The four steps of a check, in the order they run. The failure report picks
// its step label and its table of error descriptions by the step.
enum class ProbeStep
{
    OpenManager,
    ResolveKeyName,
    OpenService,
    QueryStatus,
};

enum class Verdict
{
    Active,
    NotActive,
};

// The exit status is the caller's answer; the usage text documents it.
constexpr int ExitActive = 1;
constexpr int ExitNotActive = 0;
constexpr int ExitFailed = -1;

// The most characters the platform allows in a service's key name.
constexpr unsigned long LongestKeyName = 256;
