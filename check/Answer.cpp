#include "check/Answer.h"

#include "check/Capacity.h"
#include "check/Text.h"
#include "probe/Probe.h"
#include "report/Report.h"

#include <cstdio>
#include <initializer_list>

namespace
{

constexpr char OkState[] = "OK";
constexpr char CriticalState[] = "CRITICAL";
constexpr char UnknownState[] = "UNKNOWN";

constexpr char UsageFormat[] =
    "%s; usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] "
    "--automatic COMPUTER";
constexpr char TooFewArguments[] = "too few arguments";

constexpr char VersionFormat[] = "check_brindlepost %s\n";
constexpr char HelpFormat[] =
    "check_brindlepost %s: are these services running on that computer right now?\n"
    "\n"
    "Usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]\n"
    "       check_brindlepost.exe [OPTIONS] --automatic COMPUTER\n"
    "\n"
    "  COMPUTER                  the computer whose service manager is asked;\n"
    "                            \"\" for this one\n"
    "  NAME                      a service's display name, as the Services console\n"
    "                            shows it, or else its key name (Spooler)\n"
    "  -e, --expect STATE        running (the default), or stopped: OK when the\n"
    "                            services do not run, CRITICAL when they do\n"
    "  -a, --automatic           every service whose start type is automatic\n"
    "  -x, --exclude PATTERN     with -a, leaves out the services whose key or\n"
    "                            display name matches (* and ?, any case); repeatable\n"
    "  -g, --boot-grace MINUTES  with -a, a delayed-start service may still be\n"
    "                            stopped this long after the start (0 to %u,\n"
    "                            default %u)\n"
    "  -t, --timeout SECONDS     answer UNKNOWN when the service manager has not\n"
    "                            answered in this time (1 to %u, default %u)\n"
    "  --                        ends the options\n"
    "  -h, --help                this text\n"
    "  -V, --version             the program's name and version\n"
    "\n"
    "With -a, a stopped service that has start triggers, a delayed-start service\n"
    "within the boot grace, and per-user services are not faults; the long output\n"
    "names each.\n"
    "\n"
    "Exit codes: 0 OK, every service is as expected; 2 CRITICAL, one is not\n"
    "(stopped, paused or pending, or running when expected stopped); 3 UNKNOWN,\n"
    "a service or the check could not be read or timed out, or the arguments\n"
    "were wrong; also after -h and -V.\n";

// What follows "|": the check's own duration always, the counts when the
// answer is about more than one service.
constexpr char TimeFormat[] = " | time=%.3fs";
constexpr char CountsFormat[] = " running=%u not_running=%u ignored=%u excluded=%u unknown=%u";

constexpr char OneServiceFormat[] = "%s - " BRINDLEPOST_TIMESTAMP;
constexpr char ActiveFormat[] = BRINDLEPOST_ACTIVE;
constexpr char NotActiveFormat[] = BRINDLEPOST_NOT_ACTIVE;
constexpr char FailureFormat[] = "%s%s%d))";
constexpr char MessageFormat[] = ": %s";
constexpr char LineStateFormat[] = "\n%s: ";
constexpr char QuotedNameFormat[] = "\"%s.%s\": ";

constexpr char NamedSummaryFormat[] = "%s - %u of %d services %s";
constexpr char AlsoUnknownFormat[] = "; %u could not be checked";
constexpr char AutomaticFaultsFormat[] = "%s - %u automatic service%s not running";
constexpr char AutomaticUnknownFormat[] = "%s - %u service%s could not be checked";
constexpr char AutomaticOk[] = "OK - all automatic services are running";
constexpr char AutomaticExcusedFormat[] = " (%u stopped by design or not started yet)";
constexpr char NamesFormat[] = "%s\"%s\"";
constexpr char MoreNamesFormat[] = ", and %u more";
constexpr char NotRunning[] = "not running";
constexpr char RunningWord[] = "running";
constexpr char CouldNotBeChecked[] = "could not be checked";
constexpr char PerUserFormat[] = "\n%u per-user services and their templates are not counted";
constexpr char UnlistedFormat[] = "\n%u more not running, not listed here";

constexpr char TimeoutFormat[] = "timed out after %u s ";
constexpr char ThisComputer[] = "this computer";
constexpr char ConnectingFormat[] = "connecting to the service manager of %s";
constexpr char FindingFormat[] = "finding the service \"%s\" on %s";
constexpr char OpeningFormat[] = "opening the service \"%s\" on %s";
constexpr char ReadingStateFormat[] = "reading the state of \"%s\" on %s";
constexpr char ReadingConfigurationFormat[] = "reading the configuration of \"%s\" on %s";
constexpr char ListingFormat[] = "listing the services of %s";
constexpr char ClosingServiceFormat[] = "closing the service \"%s\" on %s";
constexpr char ClosingFormat[] = "closing the handles to the service manager of %s";
constexpr char UnnamedService[] = "a service";
constexpr char ReadSoFarFormat[] = "; read before it: %lu of %d services";
constexpr char ListedSoFarFormat[] = "; read before it: %u running, %u not running";

constexpr char FailureOfCallFormat[] = "%s (error %lu)";

// Details of a service line, in parentheses after its verdict.
constexpr char KeyFormat[] = "%s: ";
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

void AppendCounts(TextBuffer& out, const Tally& tally)
{
    AppendFormat(out, CountsFormat, tally.running, tally.notRunning, tally.excused,
                 tally.excluded, tally.unknown);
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
                   unsigned graceMinutes)
{
    Append(out, " (");
    if (result.key != nullptr) {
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
    if (result.key == nullptr && result.startType < sizeof StartTypeWords / sizeof StartTypeWords[0]) {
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

const char* StateOf(Standing standing)
{
    switch (standing) {
    case Standing::Critical:
        return CriticalState;
    case Standing::Unknown:
        return UnknownState;
    case Standing::Excused:
    case Standing::Ok:
        break;
    }
    return OkState;
}

// One line of long output per service read, the worst first.
void AppendServiceLines(TextBuffer& out, const CheckArguments& arguments, const char* computer,
                        const Findings& findings)
{
    for (const Standing standing :
         {Standing::Critical, Standing::Unknown, Standing::Excused, Standing::Ok}) {
        for (std::size_t i = 0; i < findings.count; ++i) {
            const ServiceResult& result = findings.results[i];
            if (result.standing != standing) {
                continue;
            }
            AppendFormat(out, LineStateFormat, StateOf(standing));
            if (standing == Standing::Unknown) {
                AppendFormat(out, QuotedNameFormat, computer,
                             Shown(ShownName, sizeof ShownName, result.name));
                AppendFailure(out, result.failure);
                continue;
            }
            AppendVerdict(out, computer, result);
            const bool plainlyRunning = standing == Standing::Ok &&
                                        VerdictFor(result.currentState) == Verdict::Active &&
                                        arguments.expectation == Expectation::Running;
            if (!plainlyRunning) {
                AppendDetails(out, result, findings.uptime, arguments.bootGraceMinutes);
            }
        }
    }
}

// ': "A", "B", and 3 more' for the services of that standing.
void AppendNames(TextBuffer& out, const Findings& findings, Standing standing, unsigned count)
{
    unsigned listed = 0;
    for (std::size_t i = 0; i < findings.count && listed < SummaryNames; ++i) {
        if (findings.results[i].standing == standing) {
            AppendFormat(out, NamesFormat, listed == 0 ? ": " : ", ",
                         Shown(ShownName, sizeof ShownName, findings.results[i].name));
            ++listed;
        }
    }
    if (count > listed) {
        AppendFormat(out, MoreNamesFormat, count - listed);
    }
}

unsigned CountOf(const Findings& findings, Standing standing)
{
    unsigned count = 0;
    for (std::size_t i = 0; i < findings.count; ++i) {
        count += findings.results[i].standing == standing ? 1U : 0U;
    }
    return count;
}

int CodeOf(const Findings& findings, bool automatic)
{
    const unsigned faults = automatic ? findings.tally.notRunning : CountOf(findings, Standing::Critical);
    if (faults > 0) {
        return PluginCritical;
    }
    return findings.tally.unknown > 0 ? PluginUnknown : PluginOk;
}

void AppendSummary(TextBuffer& out, const CheckArguments& arguments, const Findings& findings,
                   int code)
{
    const unsigned faults = CountOf(findings, Standing::Critical);
    const unsigned unknown = findings.tally.unknown;
    if (arguments.mode == Mode::Named) {
        const bool running = arguments.expectation == Expectation::Running;
        if (code == PluginCritical) {
            AppendFormat(out, NamedSummaryFormat, CriticalState, faults, arguments.nameCount,
                         running ? NotRunning : RunningWord);
            AppendNames(out, findings, Standing::Critical, faults);
            if (unknown > 0) {
                AppendFormat(out, AlsoUnknownFormat, unknown);
                AppendNames(out, findings, Standing::Unknown, unknown);
            }
        } else if (code == PluginUnknown) {
            AppendFormat(out, NamedSummaryFormat, UnknownState, unknown, arguments.nameCount,
                         CouldNotBeChecked);
            AppendNames(out, findings, Standing::Unknown, unknown);
        } else {
            AppendFormat(out, NamedSummaryFormat, OkState, arguments.nameCount,
                         arguments.nameCount, running ? RunningWord : NotRunning);
        }
        return;
    }
    const Tally& tally = findings.tally;
    if (code == PluginCritical) {
        AppendFormat(out, AutomaticFaultsFormat, CriticalState, tally.notRunning,
                     Plural(tally.notRunning));
        AppendNames(out, findings, Standing::Critical, tally.notRunning);
        if (unknown > 0) {
            AppendFormat(out, AlsoUnknownFormat, unknown);
            AppendNames(out, findings, Standing::Unknown, unknown);
        }
    } else if (code == PluginUnknown) {
        AppendFormat(out, AutomaticUnknownFormat, UnknownState, unknown, Plural(unknown));
        AppendNames(out, findings, Standing::Unknown, unknown);
    } else {
        Append(out, AutomaticOk);
        if (tally.excused > 0) {
            AppendFormat(out, AutomaticExcusedFormat, tally.excused);
        }
    }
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
    const int code = result.standing == Standing::Ok         ? PluginOk
                     : result.standing == Standing::Critical ? PluginCritical
                                                             : PluginUnknown;
    const char* state = code == PluginOk ? OkState : code == PluginCritical ? CriticalState : UnknownState;
    AppendFormat(out, OneServiceFormat, state, now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
    if (result.standing == Standing::Unknown) {
        AppendFailure(out, result.failure);
    } else {
        AppendVerdict(out, computer, result);
        // Asked to be stopped, the line says how it stands.
        if (arguments.expectation == Expectation::Stopped) {
            AppendDetails(out, result, findings.uptime, arguments.bootGraceMinutes);
        }
    }
    AppendTime(out, findings.seconds);
    Append(out, "\n");
    return Reply{code, out.text};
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
    case PendingCall::Closing:
        if (name != nullptr) {
            AppendFormat(out, ClosingServiceFormat, name, where);
        } else {
            AppendFormat(out, ClosingFormat, where);
        }
        break;
    }
}

} // namespace

Reply ReplyToRequest(const CheckArguments& arguments)
{
    TextBuffer out = BufferOver(OtherText, sizeof OtherText);
    switch (arguments.request) {
    case Request::Help:
        AppendFormat(out, HelpFormat, BRINDLEPOST_VERSION, LongestBootGraceMinutes,
                     DefaultBootGraceMinutes, LongestTimeoutSeconds, DefaultTimeoutSeconds);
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
    (void)std::snprintf(problem, sizeof problem, UsageFormat,
                        arguments.problem != nullptr ? arguments.problem : TooFewArguments);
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
    if (arguments.mode == Mode::Named && arguments.nameCount == 1 && findings.count == 1) {
        return OneService(out, arguments, computer, findings, now);
    }
    const int code = CodeOf(findings, arguments.mode == Mode::Automatic);
    AppendSummary(out, arguments, findings, code);
    AppendTime(out, findings.seconds);
    AppendCounts(out, findings.tally);
    AppendLongOutput(out, arguments, ShownComputerName(text[arguments.computer]), findings);
    Append(out, "\n");
    return Reply{code, out.text};
}

Reply ReplyToTimeout(const CheckArguments& arguments, const char* const* text,
                     const Findings& findings)
{
    TextBuffer out = BufferOver(TimeoutText, sizeof TimeoutText);
    AppendFormat(out, "%s - ", UnknownState);
    AppendFormat(out, TimeoutFormat, arguments.timeoutSeconds);
    const char* computer = text[arguments.computer];
    AppendPending(out, computer, findings);
    const bool oneName = arguments.mode == Mode::Named && arguments.nameCount == 1;
    if (oneName) {
        AppendTime(out, findings.seconds);
        Append(out, "\n");
        return Reply{PluginUnknown, out.text};
    }
    if (arguments.mode == Mode::Named) {
        AppendFormat(out, ReadSoFarFormat, static_cast<unsigned long>(findings.count),
                     arguments.nameCount);
    } else {
        AppendFormat(out, ListedSoFarFormat, findings.tally.running, findings.tally.notRunning);
    }
    AppendTime(out, findings.seconds);
    AppendCounts(out, findings.tally);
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
