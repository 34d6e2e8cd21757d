#pragma once

#include "common/Outcome.h"
#include "common/Platform.h"

// Asks the computer's service control manager for the service's current
// state, writes the result line or the failure report, closes every handle it
// opened and returns the exit status: ExitActive, ExitNotActive or ExitFailed.
int RunProbe(const char* computerName, const char* serviceName);

// The verdict on a service's current state, which check_brindlepost.exe
// shares: only a running service, and a state outside the documented ones,
// is active.
Verdict VerdictFor(DWORD currentState);
