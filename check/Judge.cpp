#include "check/Judge.h"

#include "check/Pattern.h"
#include "probe/Probe.h"

#include <algorithm>
#include <string>

#include <cstring>

namespace
{

// The table, as the guide has it. A state outside the documented ones reads
// as running (row 0).
//
//                                          expected running   expected stopped
constexpr Level DefaultLevels[StateRows][2] = {
    /* (outside the documented states) */ {Level::Ok, Level::Critical},
    /* stopped                         */ {Level::Critical, Level::Ok},
    /* start pending                   */ {Level::Warning, Level::Warning},
    /* stop pending                    */ {Level::Warning, Level::Warning},
    /* running                         */ {Level::Ok, Level::Critical},
    /* continue pending                */ {Level::Warning, Level::Warning},
    /* pause pending                   */ {Level::Warning, Level::Warning},
    /* paused                          */ {Level::Warning, Level::Critical},
};

// The levels: their value, the first line's word, the summary's, and how
// bad each is.
struct LevelRow
{
    const char* state;
    const char* word;
    int badness;
    Level level;
};
constexpr LevelRow LevelRows[] = {
    {"OK", "ok", 0, Level::Ok},
    {"WARNING", "warning", 2, Level::Warning},
    {"CRITICAL", "critical", 3, Level::Critical},
    {"UNKNOWN", "unknown", 1, Level::Unknown},
};

// The documented states: --state's and --list's names (the platform's
// SERVICE_ names in lower case), and a line's words.
struct StateRow
{
    DWORD state;
    const char* name;
    const char* words;
};
constexpr StateRow StateTable[] = {
    {SERVICE_STOPPED, "stopped", "stopped"},
    {SERVICE_START_PENDING, "start_pending", "start pending"},
    {SERVICE_STOP_PENDING, "stop_pending", "stop pending"},
    {SERVICE_RUNNING, "running", "running"},
    {SERVICE_CONTINUE_PENDING, "continue_pending", "continue pending"},
    {SERVICE_PAUSE_PENDING, "pause_pending", "pause pending"},
    {SERVICE_PAUSED, "paused", "paused"},
};

// The start types: --start-type's names first (StartTypesToGive of them),
// then the two only a line shows; each with the platform's value.
struct StartTypeRow
{
    unsigned bit;
    DWORD startType;
    const char* name;
};
constexpr StartTypeRow StartTypeRows[] = {
    {StartAutomatic, SERVICE_AUTO_START, "automatic"},
    {StartDelayed, SERVICE_AUTO_START, "delayed"},
    {StartManual, SERVICE_DEMAND_START, "manual"},
    {StartDisabled, SERVICE_DISABLED, "disabled"},
    {StartBoot, SERVICE_BOOT_START, "boot"},
    {StartSystem, SERVICE_SYSTEM_START, "system"},
};
constexpr std::size_t StartTypesToGive = 4;

const LevelRow& RowOfLevel(Level level)
{
    for (const LevelRow& row : LevelRows) {
        if (row.level == level) {
            return row;
        }
    }
    return LevelRows[3];
}

DWORD RowOf(DWORD currentState)
{
    return currentState >= SERVICE_STOPPED && currentState <= SERVICE_PAUSED ? currentState : 0;
}

// A stopped automatic service that stops by design (start triggers) or has
// not started yet (delayed start, within the boot grace) is OK; any other
// state is at its level.
Excuse ExcuseOf(const ServiceRecord& record, const Rule& rule)
{
    if (record.currentState != SERVICE_STOPPED || record.startType != SERVICE_AUTO_START) {
        return Excuse::None;
    }
    if (record.triggers == Flag::Yes) {
        return Excuse::TriggerStart;
    }
    constexpr ULONGLONG MillisecondsPerMinute = 60ULL * 1000;
    if (record.delayed == Flag::Yes && rule.uptimeKnown &&
        rule.uptimeMilliseconds < rule.bootGraceMinutes * MillisecondsPerMinute) {
        return Excuse::NotStartedYet;
    }
    return Excuse::None;
}

constexpr ULONGLONG FileTimeUnitsPerSecond = 10ULL * 1000 * 1000;
constexpr ULONGLONG SecondsPerMinute = 60;

// A process started since the check began (a restart meanwhile) is of no
// age: younger than any --min-uptime.
ULONGLONG AgeOf(const ServiceRecord& record, const Rule& rule)
{
    return rule.nowFileTime > record.processStarted ? rule.nowFileTime - record.processStarted
                                                    : 0;
}

// --min-uptime, of a running service: its own process's age, which only
// this computer can read.
Uptime UptimeOf(const ServiceRecord& record, const Rule& rule)
{
    if (rule.minUptimeMinutes == 0 || record.currentState != SERVICE_RUNNING) {
        return Uptime::NotAsked;
    }
    if (!rule.processesHere) {
        return Uptime::Elsewhere;
    }
    switch (record.process) {
    case ProcessRead::Read:
        return ProcessIsOld(record, rule) ? Uptime::Old : Uptime::Young;
    case ProcessRead::Gone:
        return Uptime::Gone;
    case ProcessRead::NotRead:
    case ProcessRead::NoProcess:
    case ProcessRead::Failed:
        break;
    }
    return Uptime::Unread;
}

} // namespace

Level Worse(Level first, Level second)
{
    return Badness(second) > Badness(first) ? second : first;
}

int Badness(Level level)
{
    return RowOfLevel(level).badness;
}

const char* LevelState(Level level)
{
    return RowOfLevel(level).state;
}

const char* LevelWord(Level level)
{
    return RowOfLevel(level).word;
}

void FillLevels(Rule& rule, Expectation expectation, const StateLevel* states, int stateCount)
{
    const int column = expectation == Expectation::Running ? 0 : 1;
    for (DWORD row = 0; row < StateRows; ++row) {
        rule.levels[row] = DefaultLevels[row][column];
    }
    for (int i = 0; i < stateCount; ++i) {
        rule.levels[states[i].state] = states[i].level;
    }
}

ULONGLONG ProcessAgeSeconds(const ServiceRecord& record, const Rule& rule)
{
    return AgeOf(record, rule) / FileTimeUnitsPerSecond;
}

bool ProcessIsOld(const ServiceRecord& record, const Rule& rule)
{
    return record.process == ProcessRead::Read &&
           AgeOf(record, rule) >=
               ULONGLONG{rule.minUptimeMinutes} * SecondsPerMinute * FileTimeUnitsPerSecond;
}

unsigned StartTypeBitOf(const ServiceRecord& record)
{
    if (record.startType == SERVICE_AUTO_START && record.delayed == Flag::Yes) {
        return StartDelayed;
    }
    for (const StartTypeRow& row : StartTypeRows) {
        if (row.startType == record.startType && row.bit != StartDelayed) {
            return row.bit;
        }
    }
    return 0;
}

Judgement Judge(const ServiceRecord& record, const Rule& rule)
{
    return Judge(record, rule, record.outcome.load(std::memory_order_acquire));
}

Judgement Judge(const ServiceRecord& record, const Rule& rule, Outcome outcome)
{
    Judgement judged = {Role::Checked, Level::Unknown, Excuse::None, false, false,
                        Uptime::NotAsked};
    switch (outcome) {
    case Outcome::NotRead:
        // Under --automatic, a listed service is in the set only once its
        // start type says so.
        judged.role =
            rule.automatic && record.origin == Origin::Listed ? Role::Unsettled : Role::NotRead;
        return judged;
    case Outcome::Missing:
        judged.role = Role::Missing;
        judged.level = rule.missing;
        return judged;
    case Outcome::Failed:
        return judged; // checked, and UNKNOWN
    case Outcome::Read:
        break;
    }
    // The set --automatic checks: the automatic services (a name is checked
    // whatever its start type). A running one whose start type was not
    // needed is counted as running, and that is all.
    if (rule.automatic && record.origin == Origin::Listed) {
        if (record.startType == StartTypeNotRead) {
            judged.role = Role::AnyRunning;
            judged.level = Level::Ok;
            return judged;
        }
        if (record.startType != SERVICE_AUTO_START) {
            judged.role = Role::Outside;
            return judged;
        }
    }
    if (record.excluded && record.origin == Origin::Listed) {
        judged.role = Role::Excluded;
        judged.level = Level::Ok;
        return judged;
    }
    judged.excuse = rule.automatic ? ExcuseOf(record, rule) : Excuse::None;
    judged.level =
        judged.excuse != Excuse::None ? Level::Ok : rule.levels[RowOf(record.currentState)];
    // A restart: the process younger than --min-uptime, or ended as it was
    // read. A start that cannot be read leaves that unknown.
    judged.uptime = UptimeOf(record, rule);
    if (judged.uptime == Uptime::Young || judged.uptime == Uptime::Gone) {
        judged.level = Worse(judged.level, Level::Warning);
    } else if (judged.uptime == Uptime::Unread || judged.uptime == Uptime::Elsewhere) {
        judged.level = Worse(judged.level, Level::Unknown);
    }
    if (rule.allowedStarts != 0) {
        // An automatic service whose delayed start the platform does not
        // answer (Wine 8) is either, which settles it only when both or
        // neither are allowed.
        const unsigned automaticKinds = StartAutomatic | StartDelayed;
        const unsigned allowedKinds = rule.allowedStarts & automaticKinds;
        const bool either = record.startType == SERVICE_AUTO_START &&
                            record.delayed == Flag::NotAnswered && allowedKinds != 0 &&
                            allowedKinds != automaticKinds;
        const unsigned found = StartTypeBitOf(record);
        if (found == 0 || either) {
            judged.startUnanswered = either;
            judged.level = Worse(judged.level, Level::Unknown);
        } else if ((found & rule.allowedStarts) == 0) {
            judged.wrongStartType = true;
            judged.level = Level::Critical;
        }
    }
    return judged;
}

namespace
{

// The key a whole record is about, or nullptr while it is not known.
const WCHAR* KnownKey(const ServiceRecord& record, Outcome outcome)
{
    if (record.origin == Origin::Listed) {
        return record.listedKey;
    }
    if (record.origin == Origin::Named && outcome != Outcome::NotRead &&
        outcome != Outcome::Missing) {
        return record.key;
    }
    return nullptr;
}

// The listed service with this key name, or MostListedServices.
std::size_t ListedWithKey(const Selection& selection, const WCHAR* key)
{
    std::size_t low = 0;
    std::size_t high = selection.listing.count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t at = selection.listedByKey[middle];
        const int order = CompareInAnyCase(selection.listing.services[at].lpServiceName, key);
        if (order == CSTR_EQUAL) {
            return at;
        }
        if (order == CSTR_LESS_THAN) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return MostListedServices;
}

} // namespace

bool InAllRunning(const ServiceRecord& record, const Judgement& judgement, const Rule& rule)
{
    return rule.automatic && record.origin == Origin::Listed && judgement.role != Role::Duplicate &&
           VerdictFor(record.currentState) == Verdict::Active;
}

std::size_t FindListed(const Selection& selection, const WCHAR* key)
{
    return ListedWithKey(selection, key);
}

void JudgeRecords(const Selection& selection, std::size_t count, const Rule& rule,
                  Judgement* into, std::size_t* order)
{
    // Names are made first: the names whose key is known, by key, then by
    // place, so that of two names for one service the first given stays.
    // std::sort asks for no memory.
    std::size_t named = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ServiceRecord& record = selection.records[i];
        const Outcome outcome = record.outcome.load(std::memory_order_acquire);
        into[i] = Judge(record, rule, outcome);
        if (record.origin == Origin::Named && KnownKey(record, outcome) != nullptr) {
            order[named++] = i;
        }
    }
    const auto keyOf = [&selection](std::size_t i) { return selection.records[i].key; };
    std::sort(order, order + named, [&keyOf](std::size_t a, std::size_t b) {
        const int found = CompareInAnyCase(keyOf(a), keyOf(b));
        return found == CSTR_LESS_THAN || (found == CSTR_EQUAL && a < b);
    });
    for (std::size_t at = 0; at < named; ++at) {
        const std::size_t i = order[at];
        if (at > 0 && CompareInAnyCase(keyOf(order[at - 1]), keyOf(i)) == CSTR_EQUAL) {
            into[i].role = Role::Duplicate;
            continue;
        }
        // A name is also listed: the listed record is the duplicate.
        const std::size_t listed = selection.listing.count > 0
                                       ? ListedWithKey(selection, keyOf(i))
                                       : MostListedServices;
        if (listed != MostListedServices && selection.recordOfListed[listed] < count) {
            into[selection.recordOfListed[listed]].role = Role::Duplicate;
        }
    }
}

bool StateNamed(const char* name, DWORD& state)
{
    for (const StateRow& row : StateTable) {
        if (std::strcmp(row.name, name) == 0) {
            state = row.state;
            return true;
        }
    }
    return false;
}

bool LevelNamed(const char* name, Level& level)
{
    for (const LevelRow& row : LevelRows) {
        if (std::strcmp(row.word, name) == 0) {
            level = row.level;
            return true;
        }
    }
    return false;
}

bool StartTypeNamed(const char* name, unsigned& bit)
{
    for (std::size_t i = 0; i < StartTypesToGive; ++i) {
        if (std::strcmp(StartTypeRows[i].name, name) == 0) {
            bit = StartTypeRows[i].bit;
            return true;
        }
    }
    return false;
}

const char* StateName(DWORD state)
{
    for (const StateRow& row : StateTable) {
        if (row.state == state) {
            return row.name;
        }
    }
    return nullptr;
}

const char* StateWords(DWORD state)
{
    for (const StateRow& row : StateTable) {
        if (row.state == state) {
            return row.words;
        }
    }
    return nullptr;
}

const char* StartTypeWord(unsigned bit)
{
    for (const StartTypeRow& row : StartTypeRows) {
        if (row.bit == bit) {
            return row.name;
        }
    }
    return nullptr;
}

const char* StartTypeWordOf(DWORD startType)
{
    for (const StartTypeRow& row : StartTypeRows) {
        if (row.startType == startType && row.bit != StartDelayed) {
            return row.name;
        }
    }
    return nullptr;
}

bool IsPerUserService(DWORD serviceType)
{
    return (serviceType & (UserServiceTypeBit | UserServiceInstanceTypeBit)) != 0;
}
