#pragma once

#include "check/Arguments.h"
#include "common/Platform.h"

// From what a service's state and start type say to where it stands in the
// answer. The state alone decides whether it runs, by the verdict the
// command draws (probe/Probe.h); the rest decides whether that is a fault.

enum class Standing
{
    Critical, // not as expected
    Unknown,  // could not be checked
    Excused,  // not running, and OK by one of the defaults, which its line names
    Ok,
};

enum class Excuse
{
    None,
    TriggerStart,  // starts when something asks for it, and stops again
    NotStartedYet, // delayed start, and the computer is still within its grace
};

// A named service: running is OK unless it was expected to be stopped.
Standing NamedStanding(Expectation expectation, DWORD currentState);

// What the computer's uptime is known to be: for this computer it is read
// here; the service manager gives none of another's.
struct Uptime
{
    bool known;
    ULONGLONG milliseconds;
};

// An automatic service that is not running: stopped by design when it has
// start triggers; not started yet while a delayed one is within the grace;
// otherwise a fault, whatever its exit code.
Excuse AutomaticExcuse(bool hasTriggers, bool delayedStart, Uptime uptime,
                       unsigned bootGraceMinutes);

// Per-user services (a template and the instances made of it for each
// signed-in user) come and go with the users: they are not counted.
bool IsPerUserService(DWORD serviceType);
