#pragma once

#include "common/Platform.h"

struct CheckArguments;

// The plugin's one rule: from how a service stands to the level the agent
// reads. It is a table, filled with the defaults below and then with the
// --state overrides; every level of an answer, and so its exit code, comes
// from it. The state alone says whether a service runs, by the verdict the
// command draws (probe/Probe.h).
//
//                       expected running   expected stopped
//   running             OK                 CRITICAL
//   stopped             CRITICAL           OK
//   paused              WARNING            CRITICAL
//   start/stop/pause/
//   continue pending    WARNING            WARNING
//
// A not-running automatic service that stops by design (start triggers) or
// has not started yet (delayed start, within the boot grace) is OK whatever
// its state; that column is not overridden.

enum class Expectation
{
    Running,
    Stopped,
};

// The levels in the plugin convention's exit codes.
enum class Level
{
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3,
};

// The worse of two levels, in the convention's order: CRITICAL, WARNING,
// UNKNOWN, OK.
Level Worse(Level first, Level second);

// One --state STATE=LEVEL.
struct StateLevel
{
    DWORD state;
    Level level;
};

enum class Excuse
{
    None,
    TriggerStart,  // starts when something asks for it, and stops again
    NotStartedYet, // delayed start, and the computer is still within its grace
};

// The table's rows: the documented states, SERVICE_STOPPED (1) to
// SERVICE_PAUSED (7); a state outside them reads as running, as the
// command's verdict has it.
constexpr DWORD StateRows = SERVICE_PAUSED + 1;

struct LevelTable
{
    Level levels[2][StateRows][3]; // [expectation][state][excuse]
};

// The defaults, then each override of the arguments (--state) for the
// expected state.
LevelTable FilledLevels(const CheckArguments& arguments);

Level LevelFor(const LevelTable& table, Expectation expectation, DWORD currentState,
               Excuse excuse);

// What --state and --missing take: a state's name ("stopped",
// "start_pending", ...) and a level's ("ok", "warning", "critical",
// "unknown"); false for any other text.
bool StateNamed(const char* name, DWORD& state);
bool LevelNamed(const char* name, Level& level);

// What the computer's uptime is known to be: for this computer it is read
// here; the service manager gives none of another's.
struct Uptime
{
    bool known;
    ULONGLONG milliseconds;
};

// An automatic service that is not running: stopped by design when it has
// start triggers; not started yet while a delayed one is within the grace;
// otherwise at its state's level, whatever its exit code.
Excuse AutomaticExcuse(bool hasTriggers, bool delayedStart, Uptime uptime,
                       unsigned bootGraceMinutes);

// Per-user services (a template and the instances made of it for each
// signed-in user) come and go with the users: they are not counted.
bool IsPerUserService(DWORD serviceType);
