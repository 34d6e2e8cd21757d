#pragma once

#include "check/Record.h"
#include "common/Platform.h"

#include <cstddef>

// The plugin's one rule: from a service's record to the level the agent
// reads. Every level of an answer, and so its exit code, and every count
// comes from Judge; the state alone says whether a service runs, by the
// verdict the command draws (probe/Probe.h).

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

// The table's rows: the documented states, SERVICE_STOPPED (1) to
// SERVICE_PAUSED (7); a state outside them reads as running, as the
// command's verdict has it.
constexpr DWORD StateRows = SERVICE_PAUSED + 1;

// The start types --start-type names, as a set of bits.
enum StartTypeBit : unsigned
{
    StartBoot = 1U << 0,
    StartSystem = 1U << 1,
    StartAutomatic = 1U << 2,
    StartDelayed = 1U << 3, // automatic, delayed
    StartManual = 1U << 4,
    StartDisabled = 1U << 5,
};

// Everything the judgement takes, filled once before the check.
struct Rule
{
    bool automatic;           // --automatic: the set is the automatic services
    Level levels[StateRows];  // the expected column, with the --state overrides
    Level missing;            // --missing
    unsigned allowedStarts;   // --start-type's set; 0 when not given
    unsigned bootGraceMinutes;
    bool uptimeKnown;
    ULONGLONG uptimeMilliseconds;
};

// The column of the expected state from the table below, then each --state
// override, the last of a state winning.
void FillLevels(Rule& rule, Expectation expectation, const StateLevel* states, int stateCount);

enum class Excuse
{
    None,
    TriggerStart,  // starts when something asks for it, and stops again
    NotStartedYet, // delayed start, and the computer is still within its grace
};

// What a record is to the answer.
enum class Role
{
    Checked,    // one of the services checked, at `level`
    AnyRunning, // --automatic: running, its start type not needed: all_running only
    Excluded,   // in the set, and left out by --exclude
    Outside,    // not in the set (--automatic: not automatic); not counted
    Missing,    // a name or pattern that is no service, at --missing's level
    NotRead,    // the time was up before it was read: UNKNOWN
    Duplicate,  // another record is about it
};

struct Judgement
{
    Role role;
    Level level;
    Excuse excuse;
    bool wrongStartType; // --start-type: its start type is none of those given
    bool startUnanswered; // --start-type tells automatic from delayed; the platform did not
};

Judgement Judge(const ServiceRecord& record, const Rule& rule);

// The start type's bit, delayed start told apart; 0 when not read.
unsigned StartTypeBitOf(const ServiceRecord& record);

// What --state, --missing and --start-type take: a state's name ("stopped",
// "start_pending", ...), a level's ("ok", "warning", ...) and a start
// type's ("automatic", "delayed", "manual", "disabled"); false for any
// other text. StateWord is the name of a state, nullptr outside them.
bool StateNamed(const char* name, DWORD& state);
bool LevelNamed(const char* name, Level& level);
bool StartTypeNamed(const char* name, unsigned& bit);
const char* StateWord(DWORD state);
const char* StartTypeWord(unsigned bit);

// Per-user services (a template and the instances made of it for each
// signed-in user) come and go with the users: they are not counted.
bool IsPerUserService(DWORD serviceType);
