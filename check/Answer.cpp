#include "check/Answer.h"

#include "check/Capacity.h"
#include "check/Output.h"
#include "probe/Probe.h"
#include "report/Report.h"

#include <cstdio>
#include <initializer_list>

namespace
{

constexpr char OkState[] = "OK";
constexpr char WarningState[] = "WARNING";
constexpr char CriticalState[] = "CRITICAL";
constexpr char UnknownState[] = "UNKNOWN";

constexpr char UsageFormat[] =
    "%s; usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] "
    "--automatic COMPUTER";

constexpr char VersionFormat[] = "check_brindlepost %s\n";

// What follows "|": the check's own duration always, the counts when the
// answer is about more than one service.
constexpr char TimeFormat[] = " | time=%.3fs";
// Each label names the set it counts: under --automatic a running service
// is counted whatever its start type, as its start type is never read.
constexpr char CountsFormat[] = " running=%u not_running=%u ignored=%u excluded=%u unknown=%u";
constexpr char AutomaticCountsFormat[] =
    " all_running=%u automatic_not_running=%u ignored=%u excluded=%u unknown=%u";

constexpr char OneServiceFormat[] = "%s - " BRINDLEPOST_TIMESTAMP;
constexpr char ActiveFormat[] = BRINDLEPOST_ACTIVE;
constexpr char NotActiveFormat[] = BRINDLEPOST_NOT_ACTIVE;
constexpr char FailureFormat[] = "%s%s%d))";
constexpr char MessageFormat[] = ": %s";
constexpr char LineStateFormat[] = "\n%s: ";
constexpr char QuotedNameFormat[] = "\"%s.%s\": ";

constexpr char NamedSummaryFormat[] = "%s - %u of %u services %s";
constexpr char AutomaticSummaryFormat[] = "%s - %u automatic service%s %s";
// A service whose configuration could not be read may not be automatic.
constexpr char ListedUnknownFormat[] = "%s - %u service%s %s";
constexpr char MoreLevelsFormat[] = "; %u %s";
constexpr char NamedOkFormat[] = "OK - %u of %u services %s";
constexpr char AutomaticOk[] = "OK - all automatic services are running";
constexpr char AutomaticOkByStateFormat[] =
    "OK - all automatic services are running or at OK by --state (%u not running)";
constexpr char AutomaticExcusedFormat[] = " (%u stopped by design or not started yet)";
constexpr char NothingLeftFormat[] =
    "UNKNOWN - nothing was left to check: %u excluded, %u per-user services not counted";
constexpr char NamesFormat[] = "%s\"%s\"";
constexpr char MoreNamesFormat[] = ", and %u more";
constexpr char NotRunning[] = "not running";
constexpr char RunningWord[] = "running";
constexpr char AtOk[] = "at OK";
constexpr char PerUserFormat[] = "\n%u per-user services and their templates are not counted";
constexpr char UnlistedFormat[] = "\n%u more not running, not listed here";
constexpr char LinesLeftOutFormat[] = "\n%u more lines left out: an answer holds at most %lu bytes";
constexpr char UnmatchedFormat[] = "\"%s\" matches no service";

constexpr char TimeoutFormat[] = "timed out after %u s ";
constexpr char ThisComputer[] = "this computer";
constexpr char ConnectingFormat[] = "connecting to the service manager of %s";
constexpr char FindingFormat[] = "finding the service \"%s\" on %s";
constexpr char OpeningFormat[] = "opening the service \"%s\" on %s";
constexpr char ReadingStateFormat[] = "reading the state of \"%s\" on %s";
constexpr char ReadingConfigurationFormat[] = "reading the configuration of \"%s\" on %s";
constexpr char ListingFormat[] = "listing the services of %s";
constexpr char UnnamedService[] = "a service";
constexpr char ReadSoFarFormat[] = "; read before it: %lu of %d services";
constexpr char ListedSoFarOfIncludedFormat[] = "; read before it: %lu services";
constexpr char ListedSoFarFormat[] = "; read before it: %u running, %u not running";

constexpr char FailureOfCallFormat[] = "%s (error %lu)";

// Details of a service line, in parentheses after its verdict.
constexpr char KeyFormat[] = "%s: ";
constexpr char KeyAloneFormat[] = " (%s)";
constexpr char StateFormat[] = "state %lu";
constexpr char ExitCodeFormat[] = ", exit code %lu";
constexpr char SpecificExitCodeFormat[] = ", service-specific exit code %lu";
constexpr char StartTypeFormat[] = ", start type %s";
constexpr char TriggerStart[] = ", trigger start: it stops by design";
constexpr char NotStartedYetFormat[] =
    ", delayed start: not started yet, %llu of %u minutes after the computer started";
constexpr char DelayedNoGrace[] = ", delayed start (the grace needs the computer's uptime, "
                                  "which its service manager does not give)";
constexpr char DelayedAfterGrace[] = ", delayed start, after the boot grace";

// The names a summary lists before it counts the rest.
constexpr unsigned SummaryNames = 5;

const char* const StateWords[] = {
    nullptr,   "stopped", "start pending", "stop pending",
    "running", "continue pending", "pause pending", "paused",
};
const char* const StartTypeWords[] = {"boot", "system", "automatic", "manual", "disabled"};

char SettledText[ReplyBytes];
char TimeoutText[ReplyBytes];
char OtherText[ReplyBytes];
// The names of one line as agents can show them.
char ShownComputer[ArgumentBytes * 3];
char ShownName[(ArgumentBytes + ListedNameBytes) * 3];

const char* Shown(char* into, std::size_t size, const char* name)
{
    TextBuffer buffer = BufferOver(into, size);
    AppendShown(buffer, name);
    return into;
}

const char* ShownComputerName(const char* computer)
{
    return Shown(ShownComputer, sizeof ShownComputer, computer);
}

// The computer as the timeout's text names it.
const char* ComputerForTimeout(const char* computer)
{
    return computer[0] == '\0' ? ThisComputer : ShownComputerName(computer);
}

const char* Plural(unsigned count)
{
    return count == 1 ? "" : "s";
}

void AppendTime(TextBuffer& out, double seconds)
{
    AppendFormat(out, TimeFormat, seconds);
}

void AppendFailure(TextBuffer& out, const Failure& failure)
{
    AppendFormat(out, FailureFormat, failure.label, failure.description,
                 static_cast<int>(failure.code));
    if (failure.message != nullptr) {
        Append(out, ": ");
        AppendShown(out, failure.message);
    }
}

void AppendVerdict(TextBuffer& out, const char* computer, const ServiceResult& result)
{
    const char* name = Shown(ShownName, sizeof ShownName, result.name);
    if (VerdictFor(result.currentState) == Verdict::Active) {
        AppendFormat(out, ActiveFormat, computer, name);
    } else {
        AppendFormat(out, NotActiveFormat, computer, name);
    }
}

void AppendDetails(TextBuffer& out, const ServiceResult& result, const Uptime& uptime,
                   unsigned graceMinutes, bool withKey)
{
    Append(out, " (");
    if (withKey && result.key != nullptr) {
        AppendFormat(out, KeyFormat, Shown(ShownName, sizeof ShownName, result.key));
    }
    const DWORD state = result.currentState;
    if (state < sizeof StateWords / sizeof StateWords[0] && StateWords[state] != nullptr) {
        Append(out, StateWords[state]);
    } else {
        AppendFormat(out, StateFormat, static_cast<unsigned long>(state));
    }
    if (state == SERVICE_STOPPED) {
        if (result.exitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
            AppendFormat(out, SpecificExitCodeFormat,
                         static_cast<unsigned long>(result.specificExitCode));
        } else {
            AppendFormat(out, ExitCodeFormat, static_cast<unsigned long>(result.exitCode));
        }
    }
    if (result.showStartType &&
        result.startType < sizeof StartTypeWords / sizeof StartTypeWords[0]) {
        AppendFormat(out, StartTypeFormat, StartTypeWords[result.startType]);
    }
    if (result.excuse == Excuse::TriggerStart) {
        Append(out, TriggerStart);
    } else if (result.excuse == Excuse::NotStartedYet) {
        AppendFormat(out, NotStartedYetFormat,
                     static_cast<unsigned long long>(uptime.milliseconds / 60000), graceMinutes);
    } else if (result.delayedStart) {
        Append(out, uptime.known || graceMinutes == 0 ? DelayedAfterGrace : DelayedNoGrace);
    }
    Append(out, ")");
}

const char* StateOf(Level level)
{
    switch (level) {
    case Level::Warning:
        return WarningState;
    case Level::Critical:
        return CriticalState;
    case Level::Unknown:
        return UnknownState;
    case Level::Ok:
        break;
    }
    return OkState;
}

// How a level reads inside a summary.
const char* WordOf(Level level)
{
    switch (level) {
    case Level::Warning:
        return "warning";
    case Level::Critical:
        return "critical";
    case Level::Unknown:
        return "unknown";
    case Level::Ok:
        break;
    }
    return "ok";
}

// The order of the long output, the worst first: CRITICAL, WARNING,
// UNKNOWN, then OK, what is OK by a default before what simply is.
int LineOrder(const ServiceResult& result)
{
    switch (result.level) {
    case Level::Critical:
        return 0;
    case Level::Warning:
        return 1;
    case Level::Unknown:
        return 2;
    case Level::Ok:
        break;
    }
    return result.excuse != Excuse::None ? 3 : 4;
}
constexpr int LineOrders = 5;

void AppendServiceLine(TextBuffer& out, const CheckArguments& arguments, const char* computer,
                       const Findings& findings, const ServiceResult& result)
{
    AppendFormat(out, LineStateFormat, StateOf(result.level));
    if (result.unmatched) {
        AppendFormat(out, UnmatchedFormat, Shown(ShownName, sizeof ShownName, result.name));
        return;
    }
    if (!result.checked) {
        AppendFormat(out, QuotedNameFormat, computer,
                     Shown(ShownName, sizeof ShownName, result.name));
        AppendFailure(out, result.failure);
        return;
    }
    AppendVerdict(out, computer, result);
    const bool plainlyRunning = result.level == Level::Ok &&
                                VerdictFor(result.currentState) == Verdict::Active &&
                                arguments.expectation == Expectation::Running;
    if (!plainlyRunning) {
        AppendDetails(out, result, findings.uptime, arguments.bootGraceMinutes, true);
    } else if (result.key != nullptr) {
        AppendFormat(out, KeyAloneFormat, Shown(ShownName, sizeof ShownName, result.key));
    }
}

// Room kept at the end of the answer for the note that lines were left out
// and the last line end.
constexpr std::size_t LeftOutNoteBytes = 128;

// One line of long output per service read, the worst first. Past the
// answer's limit, whole lines are left out and counted, never cut.
void AppendServiceLines(TextBuffer& out, const CheckArguments& arguments, const char* computer,
                        const Findings& findings)
{
    const std::size_t size = out.size;
    out.size = size > out.used + LeftOutNoteBytes ? size - LeftOutNoteBytes : out.used + 1;
    unsigned leftOut = 0;
    for (int order = 0; order < LineOrders; ++order) {
        for (std::size_t i = 0; i < findings.count; ++i) {
            const ServiceResult& result = findings.results[i];
            if (LineOrder(result) != order) {
                continue;
            }
            const std::size_t before = out.used;
            AppendServiceLine(out, arguments, computer, findings, result);
            if (out.used + 1 >= out.size) {
                out.used = before;
                out.text[before] = '\0';
                ++leftOut;
            }
        }
    }
    out.size = size;
    if (leftOut > 0) {
        AppendFormat(out, LinesLeftOutFormat, leftOut, static_cast<unsigned long>(size));
    }
}

// ': "A", "B", and 3 more' for the services at that level.
void AppendNames(TextBuffer& out, const Findings& findings, Level level, unsigned count)
{
    unsigned listed = 0;
    for (std::size_t i = 0; i < findings.count && listed < SummaryNames; ++i) {
        if (findings.results[i].level == level) {
            AppendFormat(out, NamesFormat, listed == 0 ? ": " : ", ",
                         Shown(ShownName, sizeof ShownName, findings.results[i].name));
            ++listed;
        }
    }
    if (count > listed) {
        AppendFormat(out, MoreNamesFormat, count - listed);
    }
}

// Every service counted, at whatever level; none means nothing was checked.
unsigned Counted(const Tally& tally)
{
    return tally.atLevel[0] + tally.atLevel[1] + tally.atLevel[2] + tally.atLevel[3];
}

// "CRITICAL - 2 of 5 services critical: "A", "B"; 1 warning: "C"; 1
// unknown: "D"": each level but OK, the worst first.
void AppendLevels(TextBuffer& out, const CheckArguments& arguments, const Findings& findings,
                  Level worst)
{
    bool first = true;
    for (const Level level : {Level::Critical, Level::Warning, Level::Unknown}) {
        const unsigned count = findings.tally.atLevel[static_cast<int>(level)];
        if (count == 0) {
            continue;
        }
        if (!first) {
            AppendFormat(out, MoreLevelsFormat, count, WordOf(level));
        } else if (arguments.mode == Mode::Named) {
            AppendFormat(out, NamedSummaryFormat, StateOf(worst), count,
                         Counted(findings.tally), WordOf(level));
        } else {
            AppendFormat(out, level == Level::Unknown ? ListedUnknownFormat : AutomaticSummaryFormat,
                         StateOf(worst), count, Plural(count), WordOf(level));
        }
        AppendNames(out, findings, level, count);
        first = false;
    }
}

void AppendSummary(TextBuffer& out, const CheckArguments& arguments, const Findings& findings,
                   Level worst)
{
    if (worst != Level::Ok) {
        AppendLevels(out, arguments, findings, worst);
        return;
    }
    const Tally& tally = findings.tally;
    if (arguments.mode == Mode::Named) {
        const unsigned counted = Counted(tally);
        const char* how = tally.running == counted  ? RunningWord
                          : tally.notRunning == counted ? NotRunning
                                                        : AtOk;
        AppendFormat(out, NamedOkFormat, counted, counted, how);
        return;
    }
    if (tally.notRunning > 0) {
        AppendFormat(out, AutomaticOkByStateFormat, tally.notRunning);
    } else {
        Append(out, AutomaticOk);
    }
    if (tally.excused > 0) {
        AppendFormat(out, AutomaticExcusedFormat, tally.excused);
    }
}

void AppendCounts(TextBuffer& out, const CheckArguments& arguments, const Tally& tally)
{
    AppendFormat(out, arguments.mode == Mode::Automatic ? AutomaticCountsFormat : CountsFormat,
                 tally.running, tally.notRunning, tally.excused, tally.excluded, tally.unknown);
}

void AppendLongOutput(TextBuffer& out, const CheckArguments& arguments, const char* computer,
                      const Findings& findings)
{
    AppendServiceLines(out, arguments, computer, findings);
    if (findings.tally.unlisted > 0) {
        AppendFormat(out, UnlistedFormat, findings.tally.unlisted);
    }
    if (findings.tally.perUser > 0) {
        AppendFormat(out, PerUserFormat, findings.tally.perUser);
    }
}

// The whole check failed: the command's own detail line.
Reply FailedCheck(TextBuffer& out, const Findings& findings, const SYSTEMTIME& now)
{
    AppendFormat(out, OneServiceFormat, UnknownState, now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
    AppendFailure(out, findings.failure);
    AppendTime(out, findings.seconds);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

// One service: the command's line, after the state.
Reply OneService(TextBuffer& out, const CheckArguments& arguments, const char* computer,
                 const Findings& findings, const SYSTEMTIME& now)
{
    const ServiceResult& result = findings.results[0];
    AppendFormat(out, OneServiceFormat, StateOf(result.level), now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond);
    if (!result.checked) {
        AppendFailure(out, result.failure);
    } else {
        AppendVerdict(out, computer, result);
        // Asked to be stopped, the line says how it stands.
        if (arguments.expectation == Expectation::Stopped) {
            AppendDetails(out, result, findings.uptime, arguments.bootGraceMinutes, false);
        }
    }
    AppendTime(out, findings.seconds);
    Append(out, "\n");
    return Reply{static_cast<int>(result.level), out.text};
}

void AppendPending(TextBuffer& out, const char* computer, const Findings& findings)
{
    const char* where = ComputerForTimeout(computer);
    const char* name = findings.pendingName != nullptr
                           ? Shown(ShownName, sizeof ShownName, findings.pendingName)
                           : nullptr;
    const char* about = name != nullptr ? name : UnnamedService;
    switch (findings.pending) {
    case PendingCall::Connecting:
        AppendFormat(out, ConnectingFormat, where);
        break;
    case PendingCall::FindingName:
        AppendFormat(out, FindingFormat, about, where);
        break;
    case PendingCall::OpeningService:
        AppendFormat(out, OpeningFormat, about, where);
        break;
    case PendingCall::ReadingState:
        AppendFormat(out, ReadingStateFormat, about, where);
        break;
    case PendingCall::ReadingConfiguration:
        AppendFormat(out, ReadingConfigurationFormat, about, where);
        break;
    case PendingCall::Listing:
        AppendFormat(out, ListingFormat, where);
        break;
    }
}

} // namespace

Reply ReplyToRequest(const CheckArguments& arguments)
{
    TextBuffer out = BufferOver(OtherText, sizeof OtherText);
    switch (arguments.request) {
    case Request::Help:
        AppendHelp(out, BRINDLEPOST_VERSION);
        return Reply{PluginUnknown, out.text};
    case Request::Version:
        AppendFormat(out, VersionFormat, BRINDLEPOST_VERSION);
        return Reply{PluginUnknown, out.text};
    case Request::Misuse:
    case Request::Check:
        break;
    }
    AppendFormat(out, "%s - ", UnknownState);
    char problem[ArgumentBytes + 512];
    (void)std::snprintf(problem, sizeof problem, UsageFormat, arguments.problem);
    AppendShown(out, problem);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

Reply ReplyToCheck(const CheckArguments& arguments, const char* const* text,
                   const Findings& findings, const SYSTEMTIME& now)
{
    TextBuffer out = BufferOver(SettledText, sizeof SettledText);
    if (findings.failed) {
        return FailedCheck(out, findings, now);
    }
    const char* computer = ShownComputerName(text[arguments.computer]);
    if (arguments.mode == Mode::Named && arguments.nameCount == 1 &&
        arguments.includeCount == 0 && findings.count == 1) {
        return OneService(out, arguments, computer, findings, now);
    }
    Level worst = WorstLevel(findings.tally);
    if (Counted(findings.tally) == 0) {
        // A check that counted nothing has checked nothing: a pattern too
        // broad must not read as all well.
        AppendFormat(out, NothingLeftFormat, findings.tally.excluded, findings.tally.perUser);
        worst = Level::Unknown;
    } else {
        AppendSummary(out, arguments, findings, worst);
    }
    AppendTime(out, findings.seconds);
    AppendCounts(out, arguments, findings.tally);
    AppendLongOutput(out, arguments, computer, findings);
    Append(out, "\n");
    return Reply{static_cast<int>(worst), out.text};
}

Reply ReplyToTimeout(const CheckArguments& arguments, const char* const* text,
                     const Findings& findings)
{
    TextBuffer out = BufferOver(TimeoutText, sizeof TimeoutText);
    AppendFormat(out, "%s - ", UnknownState);
    AppendFormat(out, TimeoutFormat, arguments.timeoutSeconds);
    const char* computer = text[arguments.computer];
    AppendPending(out, computer, findings);
    const bool oneName =
        arguments.mode == Mode::Named && arguments.nameCount == 1 && arguments.includeCount == 0;
    if (oneName) {
        AppendTime(out, findings.seconds);
        Append(out, "\n");
        return Reply{PluginUnknown, out.text};
    }
    if (arguments.mode == Mode::Automatic) {
        AppendFormat(out, ListedSoFarFormat, findings.tally.running, findings.tally.notRunning);
    } else if (arguments.includeCount > 0) {
        AppendFormat(out, ListedSoFarOfIncludedFormat, static_cast<unsigned long>(findings.count));
    } else {
        AppendFormat(out, ReadSoFarFormat, static_cast<unsigned long>(findings.count),
                     arguments.nameCount);
    }
    AppendTime(out, findings.seconds);
    // Only the names give a whole to count against: each one not read is
    // unknown. A listing cut short has no such whole, and its counts would
    // read as a dip.
    if (arguments.mode == Mode::Named && arguments.includeCount == 0) {
        Tally whole = findings.tally;
        whole.unknown += static_cast<unsigned>(arguments.nameCount) -
                         static_cast<unsigned>(findings.count);
        AppendCounts(out, arguments, whole);
    }
    AppendLongOutput(out, arguments, ShownComputerName(computer), findings);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

Reply ReplyToFailure(const char* what, unsigned long error)
{
    TextBuffer out = BufferOver(OtherText, sizeof OtherText);
    AppendFormat(out, "%s - ", UnknownState);
    AppendFormat(out, FailureOfCallFormat, what, error);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

Reply ReplyUnknown(const char* detail)
{
    TextBuffer out = BufferOver(OtherText, sizeof OtherText);
    AppendFormat(out, "%s - ", UnknownState);
    AppendShown(out, detail);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}
