/*
 * Turns the names, patterns and modes asked for into one table of service records, each marked
 * with what still has to be read. SelectNames makes the first records, one per name; once their
 * key names are resolved, MergeNames marks duplicates and leaves a sorted index in NamedByKey;
 * SelectListed then walks the service listing, fills named records through that index and appends
 * the others. The order matters: MergeNames takes record i to be name i, and SelectListed relies
 * on the index and counts on from the published total. The index and the match marks are
 * file-wide, so they serve one check at a time.
 */
#include "check/Select.h"

#include "check/Capacity.h"
#include "check/Pattern.h"
#include "check/PluginControl.h"
#include "check/Read.h"
#include "check/Record.h"
#include "probe/Probe.h"
#include "report/Report.h"

#include <algorithm>

namespace
{

constexpr char EnumerateLabel[] = "EnumServicesStatus Error(";

// Which --include patterns matched a service.
bool IncludeMatched[MostArguments];
// The named records, by key name in any case, for the listing to find.
std::size_t NamedByKey[MostArguments];
// How many entries of NamedByKey are in use. While it is zero, SelectListed skips the search for a
// named record.
std::size_t NamedCount = 0;

std::size_t UnitsOf(const WCHAR* text)
{
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    return units;
}

// The order of key names in any case, by the platform's rule.
int CompareKeys(const WCHAR* first, const WCHAR* second)
{
    // TRUE ignores case. The result is one of the CSTR_ values (1 less, 2 equal, 3 greater), so it
    // must be compared with those names and not with zero.
    return ServiceControl::CompareStringOrdinal(first, static_cast<int>(UnitsOf(first)), second,
                                                static_cast<int>(UnitsOf(second)), TRUE);
}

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
bool IsIncluded(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    bool included = false;
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (Matches(PatternAt(request, arguments.includes[i]), listed)) {
            IncludeMatched[i] = true;
            included = true;
        }
    }
    return included;
}

// The named record with this key name, or MostRecords.
std::size_t NamedWithKey(const WCHAR* key)
{
    // The key, if present, lies in [low, high). This holds only while NamedByKey is sorted by
    // CompareKeys, as MergeNames leaves it.
    std::size_t low = 0;
    std::size_t high = NamedCount;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = CompareKeys(Records()[NamedByKey[middle]].key, key);
        if (order == CSTR_EQUAL) {
            return NamedByKey[middle];
        }
        if (order == CSTR_LESS_THAN) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return MostRecords;
}

void FromListing(ServiceRecord& record, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    record.display = listed.lpDisplayName;
    record.currentState = listed.ServiceStatusProcess.dwCurrentState;
    record.exitCode = listed.ServiceStatusProcess.dwWin32ExitCode;
    record.specificExitCode = listed.ServiceStatusProcess.dwServiceSpecificExitCode;
    // The listing has just given the state and exit codes, so a separate status query would only
    // repeat it.
    record.needs.status = false;
}

// What a listed record needs read, by what the answer depends on.
Needs NeedsOfListed(const CheckArguments& arguments, const Rule& rule, bool running,
                    bool excluded)
{
    Needs needs = {};
    if (arguments.mode == Mode::List) {
        needs.startType = true;
        needs.allFlags = true;
        return needs;
    }
    if (arguments.mode == Mode::Automatic) {
        // A running service's start type is read only where the answer
        // depends on it: --include narrows the set, --exclude counts what
        // it leaves out of it, --state gives running a level of its own,
        // and --per-service and --start-type speak of each service.
        const bool runningMatters = !running || excluded || arguments.includeCount > 0 ||
                                    rule.levels[SERVICE_RUNNING] != Level::Ok ||
                                    arguments.perService || arguments.allowedStarts != 0;
        // For example, a running service with no --include, not excluded, at level OK and with no
        // per-service or start-type output needs nothing here, and SelectListed settles it at
        // once; a stopped one needs both its start type and its flags.
        needs.startType = runningMatters;
        needs.startFlags = runningMatters;
        needs.delayedFlag = arguments.allowedStarts != 0;
        return needs;
    }
    if (excluded) {
        return needs;
    }
    // Expected stopped, the start type of what does not run is shown.
    needs.startType = arguments.allowedStarts != 0 ||
                      (arguments.expectation == Expectation::Stopped && !running);
    needs.startTypeShown = arguments.allowedStarts == 0;
    needs.delayedFlag = arguments.allowedStarts != 0;
    return needs;
}

bool Wants(const Needs& needs)
{
    // The start and delayed flags are not tested: wherever this file asks for them, it asks for
    // the start type too. A new need that can stand alone must be added here, or its record would
    // be settled unread.
    return needs.status || needs.startType || needs.allFlags || needs.resolve;
}

} // namespace

void SelectNames(const CheckRequest& request)
{
    const CheckArguments& arguments = *request.arguments;
    for (int i = 0; i < arguments.nameCount; ++i) {
        ServiceRecord& record = NewRecord();
        record.origin = Origin::Named;
        record.argument = arguments.firstName + i;
        record.needs.resolve = true;
        record.needs.status = true;
        // These needs outlive the listing: FromListing clears only the status, so a start type
        // asked for here is still read afterwards.
        record.needs.startType =
            arguments.allowedStarts != 0 || arguments.expectation == Expectation::Stopped;
        record.needs.startTypeShown = arguments.allowedStarts == 0;
        record.needs.delayedFlag = arguments.allowedStarts != 0;
    }
    PublishRecords(static_cast<std::size_t>(arguments.nameCount));
}

void MergeNames(const CheckRequest& request)
{
    const CheckArguments& arguments = *request.arguments;
    NamedCount = 0;
    for (int i = 0; i < arguments.nameCount; ++i) {
        ServiceRecord& record = Records()[i];
        record.needs.resolve = false;
        // A name whose outcome is already settled stays out of the index, so no listed service is
        // matched to it.
        if (record.outcome.load() == Outcome::NotRead) {
            NamedByKey[NamedCount++] = static_cast<std::size_t>(i);
        }
    }
    // By key, then by place, so that of two names for one service the first
    // given stays; std::sort asks for no memory.
    std::sort(NamedByKey, NamedByKey + NamedCount, [](std::size_t a, std::size_t b) {
        const int order = CompareKeys(Records()[a].key, Records()[b].key);
        return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
    });
    // Equal keys are now neighbours, so comparing with the last one kept is enough. If names 0, 1
    // and 2 resolve to Spooler, W32Time and spooler, the sorted order is 0, 2, 1; record 2 becomes
    // a duplicate and the index ends as 0, 1. Writing in place works because kept does not pass i.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < NamedCount; ++i) {
        ServiceRecord& record = Records()[NamedByKey[i]];
        if (kept > 0 && CompareKeys(Records()[NamedByKey[kept - 1]].key, record.key) == CSTR_EQUAL) {
            record.outcome.store(Outcome::Duplicate);
            continue;
        }
        NamedByKey[kept++] = NamedByKey[i];
    }
    NamedCount = kept;
}

bool SelectListed(const CheckRequest& request, const Rule& rule)
{
    const CheckArguments& arguments = *request.arguments;
    for (int i = 0; i < arguments.includeCount; ++i) {
        IncludeMatched[i] = false;
    }
    NoteCheckCall(PendingCall::Listing);
    const ServiceListing listing = ListServices(FirstManager());
    NoteCheckCall(PendingCall::None);
    CheckState& state = State();
    if (listing.error != 0) {
        // The details go in before the flag is raised, so that whoever sees the flag finds them
        // complete.
        state.failure = Failure{EnumerateLabel, static_cast<int>(ProbeStep::OpenManager),
                                listing.error};
        state.failed.store(true);
        return false;
    }
    std::size_t count = State().count.load();
    for (std::size_t i = 0; i < listing.count; ++i) {
        const ENUM_SERVICE_STATUS_PROCESSW& listed = listing.services[i];
        // Skipped before any pattern is tried, so an --include pattern that fits only per-user
        // services is still answered as unmatched.
        if (IsPerUserService(listed.ServiceStatusProcess.dwServiceType)) {
            ++state.perUser;
            continue;
        }
        // A service also named is the name's record, with the listing's state.
        const std::size_t named = NamedCount > 0 ? NamedWithKey(listed.lpServiceName) : MostRecords;
        // Worked out before the named case leaves the loop, so a pattern whose only match is a
        // named service still counts as matched.
        const bool included = arguments.includeCount > 0 && IsIncluded(request, listed);
        if (named != MostRecords) {
            ServiceRecord& record = Records()[named];
            FromListing(record, listed);
            // The listing's spelling may differ in case but compares equal, so the index stays
            // sorted. Note that --exclude is not consulted for a named service.
            record.key = listed.lpServiceName;
            if (!Wants(record.needs)) {
                record.outcome.store(Outcome::Read);
            }
            continue;
        }
        if (arguments.mode == Mode::Named && !included) {
            continue;
        }
        if (arguments.mode == Mode::Automatic && arguments.includeCount > 0 && !included) {
            continue;
        }
        // An excluded service still gets a record, flagged as such; --list ignores the exclusions.
        const bool excluded = arguments.mode != Mode::List && IsExcluded(request, listed);
        ServiceRecord& record = NewRecord();
        record.origin = Origin::Listed;
        record.argument = -1;
        record.key = listed.lpServiceName;
        record.included = included;
        record.excluded = excluded;
        FromListing(record, listed);
        // FromListing must come first: the verdict is drawn from the state it has just stored.
        record.needs = NeedsOfListed(arguments, rule,
                                     VerdictFor(record.currentState) == Verdict::Active, excluded);
        if (!Wants(record.needs)) {
            record.outcome.store(Outcome::Read);
        }
        ++count;
    }
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (IncludeMatched[i]) {
            continue;
        }
        ServiceRecord& record = NewRecord();
        record.origin = Origin::Unmatched;
        record.argument = arguments.includes[i].argument;
        record.offset = arguments.includes[i].offset;
        record.outcome.store(Outcome::Missing);
        ++count;
    }
    PublishRecords(count);
    return true;
}
