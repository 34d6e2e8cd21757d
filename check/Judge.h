#pragma once

#include "check/Record.h"
#include "common/Platform.h"

#include <cstddef>

// The plugin's one rule: from a service's record to its role and level,
// each service once (of two records for one service, the first is judged
// and the other is its duplicate). The answer works out the whole check's
// level from these (check/Answer.h), adding only what no record holds: a
// set left empty, the timeout. The state alone says whether a service
// runs, by the verdict the command draws (probe/Probe.h). The
// vocabularies of levels, states and start types are here, one table each.

enum class Expectation
{
    Running,
    Stopped,
};

// The levels in the plugin convention's exit codes.
enum class Level : unsigned char
{
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3,
};

// The worse of two levels, in the convention's order: CRITICAL, WARNING,
// UNKNOWN, OK; and where a level stands in it (3 for CRITICAL to 0 for OK).
Level Worse(Level first, Level second);
int Badness(Level level);
// "CRITICAL", as the first line begins; "critical", as a summary counts it.
const char* LevelState(Level level);
const char* LevelWord(Level level);

// One --state STATE=LEVEL.
struct StateLevel
{
    unsigned char state;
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
    Level empty;              // --empty: a set left empty
    unsigned allowedStarts;   // --start-type's set; 0 when not given
    unsigned bootGraceMinutes;
    bool uptimeKnown;
    ULONGLONG uptimeMilliseconds;
    unsigned minUptimeMinutes; // --min-uptime; 0 when not given
    // With it: whether the check is about this computer, whose processes
    // it can open, and this computer's time as the check began (UTC, in
    // 100 ns units since 1601, as a process's start).
    bool processesHere;
    ULONGLONG nowFileTime;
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

// What --min-uptime found of a running service checked.
enum class Uptime : unsigned char
{
    NotAsked,  // no --min-uptime, or the service is not running
    Old,       // its process started MINUTES ago or more
    Young,     // WARNING: it started fewer than MINUTES ago
    Gone,      // WARNING: its process had ended when it was opened
    Unread,    // UNKNOWN: its start could not be read (the record says why)
    Elsewhere, // UNKNOWN: another computer, whose processes cannot be opened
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
    Unsettled,  // --automatic: the time was up before its start type was read, so
                // whether it is in the set is not known: counted, never named
    Duplicate,  // another record is about it
};

struct Judgement
{
    Role role;
    Level level;
    Excuse excuse;
    bool wrongStartType; // --start-type: its start type is none of those given
    bool startUnanswered; // --start-type tells automatic from delayed; the platform did not
    Uptime uptime;
};

Judgement Judge(const ServiceRecord& record, const Rule& rule);
// The same, for the outcome already loaded.
Judgement Judge(const ServiceRecord& record, const Rule& rule, Outcome outcome);

struct Selection;
struct CheckArguments;

// Everything an answer is made of: the records as judged and what the
// selection left out, and, for a timeout, the calls still in flight.
struct Judged
{
    const CheckArguments* arguments;
    const char* const* text;  // the arguments in UTF-8
    const WCHAR* const* wide; // and as the platform took them
    const Selection* selection;
    const ServiceRecord* records;
    const Judgement* judgements;
    std::size_t count;
    const Rule* rule;
    double seconds; // since the check began
    // Whether the selection was whole and the whole check failed, as loaded
    // once for this answer.
    bool selected;
    bool failed;
    // A timeout's: what was in flight.
    const InFlight* inFlight;
    std::size_t inFlightCount;
};

// Each record of [0, count) that is whole judged, once, into `into`; those
// not yet whole are NotRead. Of the records about one service (by key name
// in any case), the first made is judged, the others are Duplicate: a name
// given twice, or named and listed. `order` is room for `count` indexes.
void JudgeRecords(const Selection& selection, std::size_t count, const Rule& rule,
                  Judgement* into, std::size_t* order);

// Whether --automatic's all_running counts the record: every running
// service the listing gave, whatever else was read of it (its state is the
// listing's, whole once selected). The counts and the labels both ask this.
bool InAllRunning(const ServiceRecord& record, const Judgement& judgement, const Rule& rule);

// The listed service with this key name in any case (its place in the
// listing), or MostListedServices.
std::size_t FindListed(const Selection& selection, const WCHAR* key);

// How long before the check began the record's process started, in whole
// seconds (0 for one started since); for a process read.
ULONGLONG ProcessAgeSeconds(const ServiceRecord& record, const Rule& rule);
// Whether its process was read and is at least --min-uptime old: OK by it.
bool ProcessIsOld(const ServiceRecord& record, const Rule& rule);

// The start type's bit, delayed start told apart; 0 when not read.
unsigned StartTypeBitOf(const ServiceRecord& record);

// What --state, --missing and --start-type take: a state's name ("stopped",
// "start_pending", ...), a level's ("ok", "warning", ...) and a start
// type's ("automatic", "delayed", "manual", "disabled"); false for any
// other text.
bool StateNamed(const char* name, DWORD& state);
bool LevelNamed(const char* name, Level& level);
bool StartTypeNamed(const char* name, unsigned& bit);
// A state's name as --state and --list give it ("start_pending"), and as a
// line says it ("start pending"); nullptr outside the documented states.
const char* StateName(DWORD state);
const char* StateWords(DWORD state);
// A start type's word: by its bit (delayed told apart), or by the
// platform's value ("boot" to "disabled"); nullptr for none of them.
const char* StartTypeWord(unsigned bit);
const char* StartTypeWordOf(DWORD startType);

// Per-user services (a template and the instances made of it for each
// signed-in user) come and go with the users: they are not counted.
bool IsPerUserService(DWORD serviceType);
