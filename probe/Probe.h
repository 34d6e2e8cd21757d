#pragma once

// Asks the computer's service control manager for the service's current
// state, writes the result line or the failure report, closes every handle it
// opened and returns the exit status: ExitActive, ExitNotActive or ExitFailed.
int RunProbe(const char* computerName, const char* serviceName);
