/*
 * Reads local time by handing the caller's structure to the platform.
 */
#include "report/LocalClock.h"

void LocalClock::GetLocalTime(LPSYSTEMTIME localTime)
{
    ::GetLocalTime(localTime);
}
