/*
 * Decides how serious a service's state is, given what was expected of it and whether an excuse
 * applies. FilledLevels builds a table from built-in defaults and lays the levels given in the
 * arguments over it. LevelFor looks a state up in that table, under an excuse such as
 * AutomaticExcuse returns, and Worse reduces two levels to one. Nothing here calls the platform or
 * keeps state between calls.
 */
#include "check/Rule.h"

#include "check/Arguments.h"

#include "probe/Probe.h"

#include <cstring>
#include <initializer_list>

namespace
{

struct Named
{
    const char* name;
    DWORD value;
};

// The states as --state names them: the platform's SERVICE_ names in
// lower case.
constexpr Named StateNames[] = {
    {"stopped", SERVICE_STOPPED},
    {"start_pending", SERVICE_START_PENDING},
    {"stop_pending", SERVICE_STOP_PENDING},
    {"running", SERVICE_RUNNING},
    {"continue_pending", SERVICE_CONTINUE_PENDING},
    {"pause_pending", SERVICE_PAUSE_PENDING},
    {"paused", SERVICE_PAUSED},
};

constexpr Named LevelNames[] = {
    {"ok", static_cast<DWORD>(Level::Ok)},
    {"warning", static_cast<DWORD>(Level::Warning)},
    {"critical", static_cast<DWORD>(Level::Critical)},
    {"unknown", static_cast<DWORD>(Level::Unknown)},
};

constexpr int Running = static_cast<int>(Expectation::Running);
constexpr int Stopped = static_cast<int>(Expectation::Stopped);

// How bad each level is, for Worse.
int Rank(Level level)
{
    switch (level) {
    case Level::Critical:
        return 3;
    case Level::Warning:
        return 2;
    // Below Warning and Critical, so a known problem outweighs an unknown one: Worse of Unknown
    // and Warning is Warning.
    case Level::Unknown:
        return 1;
    case Level::Ok:
        break;
    }
    return 0;
}

// A state outside the platform's 1 to 7 shares the running row, which also keeps the table index
// in range.
DWORD RowOf(DWORD currentState)
{
    if (currentState >= SERVICE_STOPPED && currentState <= SERVICE_PAUSED) {
        return currentState;
    }
    return SERVICE_RUNNING;
}

// Exact and case-sensitive; value is left untouched when no name matches.
bool Find(const Named* names, std::size_t count, const char* name, DWORD& value)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i].name, name) == 0) {
            value = names[i].value;
            return true;
        }
    }
    return false;
}

} // namespace

Level Worse(Level first, Level second)
{
    return Rank(second) > Rank(first) ? second : first;
}

LevelTable FilledLevels(const CheckArguments& arguments)
{
    LevelTable table = {};
    for (DWORD state = 0; state < StateRows; ++state) {
        const bool stopped = state == SERVICE_STOPPED;
        // Row 0 is no platform state, so RowOf makes it count as running here.
        const bool running = RowOf(state) == SERVICE_RUNNING;
        const bool paused = state == SERVICE_PAUSED;
        Level* whenRunning = table.levels[Running][state];
        Level* whenStopped = table.levels[Stopped][state];
        whenRunning[static_cast<int>(Excuse::None)] =
            running ? Level::Ok : stopped ? Level::Critical : Level::Warning;
        // Paused is Critical here but only Warning where running was expected; the four pending
        // states are Warning in both.
        whenStopped[static_cast<int>(Excuse::None)] =
            stopped ? Level::Ok : running || paused ? Level::Critical : Level::Warning;
        for (const Excuse excuse : {Excuse::TriggerStart, Excuse::NotStartedYet}) {
            whenRunning[static_cast<int>(excuse)] = Level::Ok;
            whenStopped[static_cast<int>(excuse)] = Level::Ok;
        }
    }
    const int expected = static_cast<int>(arguments.expectation);
    // Only the expectation in force and the unexcused column change, so an excused service stays
    // Ok whatever level was given. A state given twice keeps its last level.
    for (int i = 0; i < arguments.stateCount; ++i) {
        const StateLevel& given = arguments.states[i];
        table.levels[expected][given.state][static_cast<int>(Excuse::None)] = given.level;
    }
    return table;
}

Level LevelFor(const LevelTable& table, Expectation expectation, DWORD currentState,
               Excuse excuse)
{
    return table.levels[static_cast<int>(expectation)][RowOf(currentState)]
                       [static_cast<int>(excuse)];
}

bool StateNamed(const char* name, DWORD& state)
{
    return Find(StateNames, sizeof StateNames / sizeof StateNames[0], name, state);
}

bool LevelNamed(const char* name, Level& level)
{
    DWORD value = 0;
    if (!Find(LevelNames, sizeof LevelNames / sizeof LevelNames[0], name, value)) {
        return false;
    }
    level = static_cast<Level>(value);
    return true;
}

Excuse AutomaticExcuse(bool hasTriggers, bool delayedStart, Uptime uptime,
                       unsigned bootGraceMinutes)
{
    if (hasTriggers) {
        return Excuse::TriggerStart;
    }
    // The 64-bit constant widens the product below, so a large grace does not wrap at 32 bits.
    constexpr ULONGLONG MillisecondsPerMinute = 60ULL * 1000;
    // The bound is exclusive: with a grace of 10 minutes, 599,999 ms of uptime is excused and
    // 600,000 is not. A grace of 0 excuses nothing.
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
