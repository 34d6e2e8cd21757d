#include "check/Check.h"

#include "check/Read.h"
#include "check/Record.h"
#include "check/Select.h"
#include "check/ThisComputer.h"
#include "check/PluginControl.h"

Rule RuleOf(const CheckArguments& arguments)
{
    Rule rule = {};
    rule.automatic = arguments.mode == Mode::Automatic;
    FillLevels(rule, arguments.expectation, arguments.states, arguments.stateCount);
    rule.missing = arguments.missing;
    rule.allowedStarts = arguments.allowedStarts;
    rule.bootGraceMinutes = arguments.bootGraceMinutes;
    const CheckState& state = State();
    rule.uptimeKnown = state.uptimeKnown;
    rule.uptimeMilliseconds = state.uptimeMilliseconds;
    return rule;
}

void RunCheck(const CheckRequest& request)
{
    const CheckArguments& arguments = *request.arguments;
    BeginRecords();
    CheckState& state = State();
    state.computer = arguments.computer;
    // The boot grace runs from this computer's start, which only this
    // computer can tell.
    if (arguments.mode == Mode::Automatic && IsThisComputer(request.wide[arguments.computer])) {
        state.uptimeMilliseconds = ServiceControl::GetTickCount64();
        state.uptimeKnown = true;
    }
    // The names are records before any call, so that a timeout while
    // connecting answers for each of them.
    SelectNames(request);
    if (!Connect(request)) {
        return;
    }
    ReadRecords(request, Pass::Resolve, state.count.load());
    MergeNames(request);
    if (ListsServices(arguments) && !SelectListed(request, RuleOf(arguments))) {
        return;
    }
    state.selected.store(true);
    ReadRecords(request, Pass::Read, state.count.load());
}
