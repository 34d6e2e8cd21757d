#pragma once

#include "common/Platform.h"

// The wall clock the report's timestamps come from, in both exes. The exes
// map it onto the platform (win32/LocalClockWin32.cpp); the unit tests link
// a fixed clock instead, so the report's bytes can be checked exactly. The
// plugin also reads the uptime and a timer for its durations, through its
// own seam (services/PluginControl.h).
namespace LocalClock
{
void GetLocalTime(LPSYSTEMTIME localTime);
}
