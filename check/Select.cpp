#include "check/Select.h"

#include "check/Pattern.h"
#include "probe/Probe.h"

#include <algorithm>
#include <string>

namespace
{

constexpr char EnumerateLabel[] = "EnumServicesStatus Error(";
constexpr char TooManyServices[] =
    "the computer has more services than the plugin holds (16384)";
constexpr char TooLongListing[] =
    "the computer's list of services is longer than the plugin holds (8 MB)";
static_assert(MostListedServices == 16384 && MostListBytes == 8 * 1024 * 1024,
              "the limits' words say them");

const WCHAR* PatternAt(const CheckRequest& request, const ArgumentPart& part)
{
    // Only the start is given: the pattern runs from the offset to the end of that argument.
    return request.wide[part.argument] + part.offset;
}

bool Matches(const WCHAR* pattern, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    return MatchesPattern(pattern, listed.lpServiceName) ||
           MatchesPattern(pattern, listed.lpDisplayName);
}

bool IsExcluded(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    // One match settles it, so this loop may stop early, unlike the one in IsIncluded, which has
    // marks to leave.
    for (int i = 0; i < arguments.excludeCount; ++i) {
        if (Matches(PatternAt(request, arguments.excludes[i]), listed)) {
            return true;
        }
    }
    return false;
}

// Whether --include takes the service; every pattern that matches is
// marked, so that one that matches nothing can be answered for.
bool IsIncluded(Selection& selection, const CheckRequest& request,
                const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    bool included = false;
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (Matches(PatternAt(request, arguments.includes[i]), listed)) {
            selection.includeMatched[i] = true;
            included = true;
        }
    }
    return included;
}

ServiceRecord& NewRecord(Selection& selection, Origin origin)
{
    ServiceRecord& record = selection.records[selection.made++];
    record.listedKey = nullptr;
    record.display = nullptr;
    record.origin = origin;
    record.included = false;
    record.excluded = false;
    record.argument = -1;
    record.offset = 0;
    record.needs = Needs{};
    record.key = nullptr;
    record.asKey = false;
    record.triggers = Flag::NotAnswered;
    record.delayed = Flag::NotAnswered;
    record.currentState = 0;
    record.exitCode = 0;
    record.specificExitCode = 0;
    record.startType = StartTypeNotRead;
    record.texts = ConfigTexts{};
    record.processId = 0;
    record.process = ProcessRead::NotRead;
    record.processStarted = 0;
    record.processCall = nullptr;
    record.processError = 0;
    record.failure = Failure{};
    record.outcome.store(Outcome::NotRead, std::memory_order_relaxed);
    return record;
}

bool Wants(const Needs& needs)
{
    return needs.resolve || needs.status || needs.startType != When::Never || needs.allFlags ||
           needs.processIfRunning;
}

// --min-uptime reads a running service's process on this computer alone:
// another's cannot be opened, and Judge says so.
bool ReadsProcesses(const Rule& rule)
{
    return rule.minUptimeMinutes != 0 && rule.processesHere;
}

// What a listed record needs read, by what the judgement depends on, and
// nothing for what only the answer's wording would use.
Needs NeedsOfListed(const CheckArguments& arguments, const Rule& rule, bool running,
                    bool excluded)
{
    Needs needs = {};
    if (arguments.mode == Mode::List) {
        needs.startType = When::Always;
        needs.allFlags = true;
        needs.accountAndPath = true;
        return needs;
    }
    if (arguments.mode == Mode::Automatic) {
        // Whether a service is in the set is its start type. A running
        // one's is read only where its judgement depends on it: --include
        // narrows the set, --exclude counts what it leaves out of it,
        // --state gives running a level of its own, --start-type judges
        // it. Otherwise it is counted in all_running and is OK either way.
        const bool startTypeMatters = !running || excluded || arguments.includeCount > 0 ||
                                      rule.levels[SERVICE_RUNNING] != Level::Ok ||
                                      arguments.allowedStarts != 0;
        // --min-uptime judges a running one too, unless its process is
        // read as older: then it is OK either way.
        needs.processIfRunning = running && !excluded && ReadsProcesses(rule);
        needs.startType = startTypeMatters        ? When::Always
                          : needs.processIfRunning ? When::UnlessOld
                                                   : When::Never;
        needs.triggersIfStopped = startTypeMatters;
        needs.delayedIfAutomatic = arguments.allowedStarts != 0;
        return needs;
    }
    if (excluded) {
        return needs;
    }
    needs.processIfRunning = running && ReadsProcesses(rule);
    // Expected stopped, the start type of what does not run is shown.
    const bool shown = arguments.expectation == Expectation::Stopped && !running;
    needs.startType = arguments.allowedStarts != 0 || shown ? When::Always : When::Never;
    needs.startTypeShown = arguments.allowedStarts == 0;
    needs.delayedIfAutomatic = arguments.allowedStarts != 0;
    return needs;
}

void FromListing(ServiceRecord& record, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    record.listedKey = listed.lpServiceName;
    record.key = listed.lpServiceName;
    record.display = listed.lpDisplayName;
    record.currentState = listed.ServiceStatusProcess.dwCurrentState;
    record.exitCode = listed.ServiceStatusProcess.dwWin32ExitCode;
    record.specificExitCode = listed.ServiceStatusProcess.dwServiceSpecificExitCode;
    record.processId = listed.ServiceStatusProcess.dwProcessId;
}

// The listing by key name in any case, for a name's key to be found in;
// std::sort asks for no memory.
void SortListing(Selection& selection)
{
    const ServiceListing& listing = selection.listing;
    for (std::size_t i = 0; i < listing.count; ++i) {
        selection.listedByKey[i] = i;
    }
    std::sort(selection.listedByKey, selection.listedByKey + listing.count,
              [&listing](std::size_t a, std::size_t b) {
                  return CompareInAnyCase(listing.services[a].lpServiceName,
                                     listing.services[b].lpServiceName) == CSTR_LESS_THAN;
              });
}

} // namespace

void BeginSelection(Selection& selection)
{
    selection.count.store(0);
    selection.made = 0;
    selection.perUser = 0;
    selection.selected.store(false);
    selection.failure = Failure{};
    selection.failed.store(false);
    selection.listing = ServiceListing{};
    EmptyRoom(selection.configTexts);
}

void SelectNames(Selection& selection, const CheckRequest& request, const Rule& rule)
{
    const CheckArguments& arguments = *request.arguments;
    for (int i = 0; i < arguments.nameCount; ++i) {
        ServiceRecord& record = NewRecord(selection, Origin::Named);
        record.argument = arguments.firstName + i;
        record.needs.resolve = true;
        record.needs.status = true;
        // Expected stopped, the start type of what does not run is shown.
        record.needs.startType = arguments.allowedStarts != 0 ? When::Always
                                 : arguments.expectation == Expectation::Stopped
                                     ? When::NotActive
                                     : When::Never;
        record.needs.startTypeShown = arguments.allowedStarts == 0;
        record.needs.delayedIfAutomatic = arguments.allowedStarts != 0;
        // A label is the key as the platform spells it, which a name typed
        // as a key in another case is not: the one read --per-service adds.
        record.needs.keySpelling = arguments.perService;
        record.needs.processIfRunning = ReadsProcesses(rule);
    }
    selection.count.store(selection.made, std::memory_order_release);
}

bool SelectListed(Selection& selection, const CheckRequest& request, const Rule& rule,
                  const ServiceListing& listing)
{
    const CheckArguments& arguments = *request.arguments;
    if (listing.error != 0) {
        selection.failure = Failure{EnumerateLabel, static_cast<int>(ProbeStep::OpenManager),
                                    listing.error,
                                    listing.limit == ListingLimit::Services ? TooManyServices
                                    : listing.limit == ListingLimit::Bytes  ? TooLongListing
                                                                            : nullptr};
        selection.failed.store(true, std::memory_order_release);
        return false;
    }
    selection.listing = listing;
    if (arguments.nameCount > 0) {
        SortListing(selection);
    }
    for (int i = 0; i < arguments.includeCount; ++i) {
        selection.includeMatched[i] = false;
    }
    unsigned perUser = 0;
    for (std::size_t i = 0; i < listing.count; ++i) {
        const ENUM_SERVICE_STATUS_PROCESSW& listed = listing.services[i];
        selection.recordOfListed[i] = MostRecords;
        if (IsPerUserService(listed.ServiceStatusProcess.dwServiceType)) {
            ++perUser;
            continue;
        }
        const bool included = arguments.includeCount > 0 && IsIncluded(selection, request, listed);
        if (arguments.mode != Mode::List && arguments.includeCount > 0 && !included) {
            continue;
        }
        if (arguments.mode == Mode::Named && !included) {
            continue;
        }
        const bool excluded = arguments.mode != Mode::List && IsExcluded(request, listed);
        selection.recordOfListed[i] = selection.made;
        ServiceRecord& record = NewRecord(selection, Origin::Listed);
        record.included = included;
        record.excluded = excluded;
        FromListing(record, listed);
        record.needs = NeedsOfListed(arguments, rule,
                                     VerdictFor(record.currentState) == Verdict::Active, excluded);
        if (!Wants(record.needs)) {
            record.outcome.store(Outcome::Read, std::memory_order_relaxed);
        }
    }
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (selection.includeMatched[i]) {
            continue;
        }
        ServiceRecord& record = NewRecord(selection, Origin::Unmatched);
        record.argument = arguments.includes[i].argument;
        record.offset = arguments.includes[i].offset;
        record.outcome.store(Outcome::Missing, std::memory_order_relaxed);
    }
    selection.perUser = perUser;
    selection.count.store(selection.made, std::memory_order_release);
    selection.selected.store(true, std::memory_order_release);
    return true;
}

void SelectionWhole(Selection& selection)
{
    selection.selected.store(true, std::memory_order_release);
}
