#pragma once

#include "common/Outcome.h"
#include "common/Platform.h"

// One timestamped line with the verdict; the names appear exactly as passed.
void WriteResultLine(const char* computerName, const char* serviceName, Verdict verdict);

// "Brindlepost is failed." and a timestamped line naming the failed step, the
// error in words and its code.
void WriteFailureReport(ProbeStep step, DWORD errorCode);

// The wording check_brindlepost.exe shares with these lines, so that its
// answer for one service reads as the command's line does. Macros, so that
// each program joins them into format literals of its own at compile time,
// which the compiler checks against their arguments.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
// Year, month, day, hour, minute, second.
#define BRINDLEPOST_TIMESTAMP "%d/%02d/%02d %02d:%02d:%02d:"
// The result line after its timestamp, without its line end: the computer
// name and the service name.
#define BRINDLEPOST_ACTIVE "\"%s.%s\" is active."
#define BRINDLEPOST_NOT_ACTIVE "\"%s.%s\" is not active."
// NOLINTEND(cppcoreguidelines-macro-usage)

// The failure's detail line after its timestamp, up to and without the code
// and the two closing parentheses: the step's label, then the code's
// description in that step's own table.
const char* StepLabel(ProbeStep step);
const char* DescribeError(ProbeStep step, DWORD errorCode);

// The description for a code the step's table lacks.
extern const char UnknownError[];
