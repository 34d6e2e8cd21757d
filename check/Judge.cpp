#include "check/Judge.h"

#include "probe/Probe.h"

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

struct Named
{
    const char* name;
    unsigned value;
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
    {"ok", static_cast<unsigned>(Level::Ok)},
    {"warning", static_cast<unsigned>(Level::Warning)},
    {"critical", static_cast<unsigned>(Level::Critical)},
    {"unknown", static_cast<unsigned>(Level::Unknown)},
};

// --start-type's names, then the two only a line shows.
constexpr Named StartTypeNames[] = {
    {"automatic", StartAutomatic}, {"delayed", StartDelayed}, {"manual", StartManual},
    {"disabled", StartDisabled},   {"boot", StartBoot},       {"system", StartSystem},
};
constexpr std::size_t StartTypesToGive = 4;

// How bad each level is, for Worse.
int Rank(Level level)
{
    switch (level) {
    case Level::Critical:
        return 3;
    case Level::Warning:
        return 2;
    case Level::Unknown:
        return 1;
    case Level::Ok:
        break;
    }
    return 0;
}

DWORD RowOf(DWORD currentState)
{
    return currentState >= SERVICE_STOPPED && currentState <= SERVICE_PAUSED ? currentState : 0;
}

bool Find(const Named* names, std::size_t count, const char* name, unsigned& value)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i].name, name) == 0) {
            value = names[i].value;
            return true;
        }
    }
    return false;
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

} // namespace

Level Worse(Level first, Level second)
{
    return Rank(second) > Rank(first) ? second : first;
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

unsigned StartTypeBitOf(const ServiceRecord& record)
{
    switch (record.startType) {
    case SERVICE_BOOT_START:
        return StartBoot;
    case SERVICE_SYSTEM_START:
        return StartSystem;
    case SERVICE_AUTO_START:
        return record.delayed == Flag::Yes ? StartDelayed : StartAutomatic;
    case SERVICE_DEMAND_START:
        return StartManual;
    case SERVICE_DISABLED:
        return StartDisabled;
    default:
        return 0;
    }
}

Judgement Judge(const ServiceRecord& record, const Rule& rule)
{
    Judgement judged = {Role::Checked, Level::Unknown, Excuse::None, false, false};
    switch (record.outcome.load()) {
    case Outcome::Duplicate:
        judged.role = Role::Duplicate;
        return judged;
    case Outcome::NotRead:
        judged.role = Role::NotRead;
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

bool StateNamed(const char* name, DWORD& state)
{
    unsigned value = 0;
    if (!Find(StateNames, sizeof StateNames / sizeof StateNames[0], name, value)) {
        return false;
    }
    state = value;
    return true;
}

bool LevelNamed(const char* name, Level& level)
{
    unsigned value = 0;
    if (!Find(LevelNames, sizeof LevelNames / sizeof LevelNames[0], name, value)) {
        return false;
    }
    level = static_cast<Level>(value);
    return true;
}

bool StartTypeNamed(const char* name, unsigned& bit)
{
    return Find(StartTypeNames, StartTypesToGive, name, bit);
}

const char* StateWord(DWORD state)
{
    for (const Named& named : StateNames) {
        if (named.value == state) {
            return named.name;
        }
    }
    return nullptr;
}

const char* StartTypeWord(unsigned bit)
{
    for (const Named& named : StartTypeNames) {
        if (named.value == bit) {
            return named.name;
        }
    }
    return nullptr;
}

bool IsPerUserService(DWORD serviceType)
{
    return (serviceType & (UserServiceTypeBit | UserServiceInstanceTypeBit)) != 0;
}
