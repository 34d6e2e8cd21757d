#pragma once

#include "common/Platform.h"

// The report's one read of the wall clock. The exe maps it onto the platform
// (win32/LocalClockWin32.cpp); the unit tests link a fixed clock instead, so
// the report's bytes can be checked exactly.
namespace LocalClock
{
void GetLocalTime(LPSYSTEMTIME localTime);
}
