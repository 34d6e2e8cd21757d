/*
 * Takes one check from its request to judged records, in three calls made in order on one
 * CheckContext. BeginCheck settles the rule and readies the selection and the pool; RunCheck picks
 * the services and has the pool read their records; JudgeCheck judges what is finished. JudgeCheck
 * may run while RunCheck is still at work on another thread, so it takes the selection's progress
 * through atomic loads.
 */
#include "check/Check.h"

#include "check/Select.h"
#include "check/ThisComputer.h"
#include "services/PluginControl.h"

namespace
{

// What the judgement takes, once, before the check begins: what only this
// computer can tell (its uptime, its clock for its processes' ages) is
// read only where the check is about it.
Rule RuleOf(const CheckRequest& request)
{
    const CheckArguments& arguments = *request.arguments;
    Rule rule = {};
    rule.automatic = arguments.mode == Mode::Automatic;
    FillLevels(rule, arguments.expectation, arguments.states, arguments.stateCount);
    rule.missing = arguments.missing;
    rule.empty = arguments.empty;
    rule.allowedStarts = arguments.allowedStarts;
    rule.bootGraceMinutes = arguments.bootGraceMinutes;
    rule.minUptimeMinutes = arguments.minUptimeMinutes;
    const bool automatic = arguments.mode == Mode::Automatic;
    const bool minUptime = arguments.minUptimeMinutes != 0;
    // Returning here leaves uptimeKnown and processesHere false, as zeroed above, so another
    // computer's services are not measured against this one's clock.
    if (!(automatic || minUptime) || !IsThisComputer(request.wide[arguments.computer])) {
        return rule;
    }
    if (automatic) {
        rule.uptimeMilliseconds = ServiceControl::GetTickCount64();
        rule.uptimeKnown = true;
    }
    if (minUptime) {
        FILETIME now = {};
        ServiceControl::GetSystemTimeAsFileTime(&now);
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined; a high half of 1 and a low of 2 give 4294967298.
        rule.nowFileTime = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        rule.processesHere = true;
    }
    return rule;
}

} // namespace

void BeginCheck(CheckContext& check, const CheckRequest& request, std::size_t connections)
{
    check.request = request;
    check.rule = RuleOf(request);
    BeginSelection(check.selection);
    BeginPool(check.pool, check.request, check.rule, check.selection, connections);
}

void RunCheck(CheckContext& check)
{
    const CheckRequest& request = check.request;
    Selection& selection = check.selection;
    SelectNames(selection, request, check.rule);
    // The names alone are the whole selection, before any call.
    const bool lists = ListsServices(*request.arguments);
    if (!lists) {
        SelectionWhole(selection);
    }
    if (!Connect(check.pool)) {
        return;
    }
    if (lists) {
        // Noted before the call and cleared after it, so that a judgement made while the listing
        // hangs can name it.
        NoteOwnCall(check.pool, PendingCall::Listing);
        const ServiceListing listing = ListServices(FirstManager(check.pool), selection.listingRoom);
        NoteOwnCall(check.pool, PendingCall::None);
        if (!SelectListed(selection, request, check.rule, listing)) {
            return;
        }
    }
    ReadRecords(check.pool);
}

Judged JudgeCheck(CheckContext& check, double seconds)
{
    const Selection& selection = check.selection;
    Judged judged = {};
    judged.arguments = check.request.arguments;
    judged.text = check.request.text;
    judged.wide = check.request.wide;
    judged.selection = &selection;
    judged.records = selection.records;
    judged.failed = selection.failed.load(std::memory_order_acquire);
    judged.selected = selection.selected.load(std::memory_order_acquire);
    // Loaded once: the same value bounds the judging below and goes into the answer, so a record
    // finished meanwhile is in neither.
    judged.count = selection.count.load(std::memory_order_acquire);
    judged.rule = &check.rule;
    JudgeRecords(selection, judged.count, check.rule, check.judgements, check.order);
    // Points into the context, which must outlive the Judged.
    judged.judgements = check.judgements;
    judged.inFlight = check.inFlight;
    judged.inFlightCount = CallsInFlight(check.pool, check.inFlight, MostConnections);
    judged.seconds = seconds;
    return judged;
}
