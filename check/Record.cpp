/*
 * Keeps the check's records and overall state in static storage, where BeginRecords clears what
 * the last check used, NewRecord hands out slots in order, and PublishRecords stores the count up
 * to which other threads may read.
 */
#include "check/Record.h"

namespace
{

ServiceRecord TheRecords[MostRecords];
CheckState TheState;
std::size_t Made = 0;

} // namespace

ServiceRecord* Records()
{
    return TheRecords;
}

CheckState& State()
{
    return TheState;
}

void BeginRecords()
{
    // Slots past Made were not handed out since the last reset, so they need no clearing.
    for (std::size_t i = 0; i < Made; ++i) {
        ServiceRecord& record = TheRecords[i];
        record.origin = Origin::Named;
        record.argument = -1;
        record.offset = 0;
        record.key = nullptr;
        record.display = nullptr;
        record.included = false;
        record.excluded = false;
        record.asKey = false;
        record.needs = Needs{};
        record.currentState = 0;
        record.exitCode = 0;
        record.specificExitCode = 0;
        record.startType = StartTypeNotRead;
        record.triggers = Flag::NotAnswered;
        record.delayed = Flag::NotAnswered;
        record.failure = Failure{};
        record.outcome.store(Outcome::NotRead);
    }
    Made = 0;
    TheState.computer = 0;
    TheState.count.store(0);
    TheState.selected.store(false);
    TheState.perUser = 0;
    TheState.failed.store(false);
    TheState.failure = Failure{};
    TheState.uptimeKnown = false;
    TheState.uptimeMilliseconds = 0;
}

ServiceRecord& NewRecord()
{
    ServiceRecord& record = TheRecords[Made++];
    // A slot used for the first time still holds zeros, and argument 0 would pass for a real
    // index, so these defaults are set here as well as in BeginRecords.
    record.startType = StartTypeNotRead;
    record.triggers = Flag::NotAnswered;
    record.delayed = Flag::NotAnswered;
    record.argument = -1;
    return record;
}

void PublishRecords(std::size_t count)
{
    TheState.count.store(count);
}
