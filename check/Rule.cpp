#include "check/Rule.h"

#include "probe/Probe.h"

Standing NamedStanding(Expectation expectation, DWORD currentState)
{
    const bool active = VerdictFor(currentState) == Verdict::Active;
    const bool wanted = expectation == Expectation::Running ? active : !active;
    return wanted ? Standing::Ok : Standing::Critical;
}

Excuse AutomaticExcuse(bool hasTriggers, bool delayedStart, Uptime uptime,
                       unsigned bootGraceMinutes)
{
    if (hasTriggers) {
        return Excuse::TriggerStart;
    }
    constexpr ULONGLONG MillisecondsPerMinute = 60ULL * 1000;
    if (delayedStart && uptime.known &&
        uptime.milliseconds < bootGraceMinutes * MillisecondsPerMinute) {
        return Excuse::NotStartedYet;
    }
    return Excuse::None;
}

bool IsPerUserService(DWORD serviceType)
{
    return (serviceType & (UserServiceTypeBit | UserServiceInstanceTypeBit)) != 0;
}
