#pragma once

#include "common/Platform.h"

#include <string>
#include <vector>

// A scripted stand-in for the service control manager and the clock. It
// fails the way the platform fails (null handle or zero result, with the last
// error set) and logs every call in order together with how many bytes the
// program had written to standard output by then, so a test sees calls and
// output in one sequence.

struct FakeOutcome
{
    bool fails = false;
    DWORD error = 0;
};

struct FakeScript
{
    FakeOutcome openManager;
    FakeOutcome resolveKeyName;
    FakeOutcome openService;
    FakeOutcome queryStatus;
    std::string keyName;
    DWORD currentState = 0;
    SYSTEMTIME localTime = {};
};

// What a close leaves as the last error: a probe that reads the error after
// closing reports this instead of the failed call's own code.
constexpr DWORD FakeCloseLastError = 0x0BADC105;

// Every operation succeeds, the key name is "Spooler", the service runs and
// the clock reads 2000/05/04 09:03:07.
void ResetFake();
FakeScript& Script();
const std::vector<std::string>& Calls();

// Sends standard output to a temporary file until EndCapture, which returns
// the bytes written (binary, so a newline is one byte on every platform).
void BeginCapture();
std::string EndCapture();
