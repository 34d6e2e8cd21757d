#pragma once

#include "common/Platform.h"
#include "common/Types.h"

// One timestamped line with the verdict; the names appear exactly as passed.
void WriteResultLine(const char* computerName, const char* serviceName, Verdict verdict);

// "Brindlepost is failed." and a timestamped line naming the failed step, the
// error in words and its code.
void WriteFailureReport(ProbeStep step, DWORD errorCode);
