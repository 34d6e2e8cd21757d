#include "check/Answer.h"

#include "check/Capacity.h"
#include "check/Labels.h"
#include "check/Output.h"
#include "check/Record.h"
#include "services/PluginControl.h"
#include "check/Text.h"
#include "probe/Probe.h"
#include "report/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace
{

constexpr char LevelPrefixFormat[] = "%s - ";

constexpr char UsageText[] =
    ", usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], or [OPTIONS] "
    "--include PATTERN COMPUTER [NAME...], or [OPTIONS] --automatic COMPUTER, or --list "
    "COMPUTER";

constexpr char VersionFormat[] = "check_brindlepost %s\n";

// What follows "|": the check's own duration always, the counts when the
// answer is about more than one service.
constexpr char TimeFormat[] = " | time=%.3fs";
// Each label names the set it counts. Under --automatic, all_running is
// every running service the listing gave, whatever its start type, in
// every mode; unknown is every service checked at UNKNOWN.
constexpr char CountsFormat[] =
    " running=%u not_running=%u ignored=%u excluded=%u unknown=%u missing=%u";
constexpr char AutomaticCountsFormat[] =
    " all_running=%u automatic_not_running=%u ignored=%u excluded=%u unknown=%u missing=%u";
// --per-service's labels (check/Labels.h) follow a "|" at the end of the
// last line of long output, the first right after it, as engines join the
// lines of performance data with a space; an answer with no line of its
// own to end gets one.
constexpr char LabelsStart[] = "|";
constexpr char LabelsLeftOutFormat[] =
    "\n%u labels left out: the line of labels holds at most %lu bytes";
constexpr char AllOkNotListedFormat[] = "\n%u OK, not listed by --problems";

constexpr char OneServiceFormat[] = "%s - " BRINDLEPOST_TIMESTAMP;
constexpr char ActiveFormat[] = BRINDLEPOST_ACTIVE;
constexpr char NotActiveFormat[] = BRINDLEPOST_NOT_ACTIVE;
constexpr char FailureFormat[] = "%s%s%d))";
constexpr char MissingNameFormat[] = " for \"%s.%s\"";
constexpr char LineStateFormat[] = "\n%s: ";
constexpr char QuotedNameFormat[] = "\"%s.%s\": ";

// The summary uses no ";" of its own: Nagios Core turns each on a plugin's
// first line into ":". Its parts are joined by ". ".
constexpr char PartSeparator[] = ". ";
constexpr char NamedSummaryFormat[] = "%u of %u services %s";
constexpr char AutomaticSummaryFormat[] = "%u automatic service%s %s";
// A service whose configuration could not be read may not be automatic.
constexpr char ListedUnknownFormat[] = "%u service%s %s";
constexpr char MoreLevelsFormat[] = "%u %s";
constexpr char MissingFormat[] = "%u missing";
constexpr char NamedOkFormat[] = "OK - %u of %u services %s";
constexpr char AutomaticOk[] = "OK - all automatic services are running";
constexpr char AutomaticOkByStateFormat[] =
    "OK - all automatic services are running or at OK by --state (%u not running)";
constexpr char AutomaticExcusedFormat[] = " (%u stopped by design or not started yet)";
// At --empty's level, UNKNOWN unless given.
constexpr char NothingLeftFormat[] =
    "%s - nothing was left to check: %u excluded, %u per-user services not counted";
constexpr char NamesFormat[] = "%s\"%s\"";
constexpr char MoreNamesFormat[] = ", and %u more";
constexpr char NotRunning[] = "not running";
constexpr char RunningWord[] = "running";
constexpr char AtOk[] = "at OK";
constexpr char PerUserFormat[] = "\n%u per-user services and their templates are not counted";
constexpr char LinesLeftOutFormat[] = "\n%u more lines left out: an answer holds at most %lu bytes";
constexpr char UnmatchedFormat[] = "\"%s\" matches no service";
constexpr char NotReadLine[] = "not read before the timeout";

constexpr char TimeoutFormat[] = "timed out after %u s ";
constexpr char ThisComputer[] = "this computer";
constexpr char ConnectingFormat[] = "connecting to the service manager of %s";
constexpr char FindingFormat[] = "finding the service \"%s\" on %s";
constexpr char OpeningFormat[] = "opening the service \"%s\" on %s";
constexpr char ReadingStateFormat[] = "reading the state of \"%s\" on %s";
constexpr char ReadingConfigurationFormat[] = "reading the configuration of \"%s\" on %s";
constexpr char ReadingProcessFormat[] = "reading when the process of \"%s\" on %s started";
constexpr char ListingFormat[] = "listing the services of %s";
constexpr char MoreInFlightFormat[] = " (and %lu more calls in flight)";
constexpr char UnnamedService[] = "a service";
constexpr char ReadSoFarFormat[] = ", read before it: %lu of %lu services";
// --automatic: a service not read may not be automatic, so it is counted
// among those listed, never named.
constexpr char ListedSoFarFormat[] = ", read before it: %lu of %lu services listed";

constexpr char FailureOfCallFormat[] = "%s (error %lu)";

// Details of a service line, in parentheses after its verdict.
constexpr char KeyFormat[] = "%s: ";
constexpr char KeyAloneFormat[] = " (%s)";
constexpr char StateFormat[] = "state %lu";
constexpr char ExitCodeFormat[] = ", exit code %lu";
constexpr char SpecificExitCodeFormat[] = ", service-specific exit code %lu";
constexpr char StartTypeFormat[] = ", start type %s";
constexpr char WrongStartTypeFormat[] = ", start type %s, not one of --start-type";
constexpr char StartTypeUnanswered[] =
    ", start type automatic, delayed or not: the platform does not say";
constexpr char TriggerStart[] = ", trigger start: it stops by design";
constexpr char NotStartedYetFormat[] =
    ", delayed start: not started yet, %llu of %u minutes after the computer started";
constexpr char DelayedNoGrace[] = ", delayed start (the grace needs the computer's uptime, "
                                  "which its service manager does not give)";
constexpr char DelayedAfterGrace[] = ", delayed start, after the boot grace";
// --min-uptime's findings (check/Judge.h's Uptime).
constexpr char YoungFormat[] =
    ", its process %lu started %llu min %llu s ago, under --min-uptime %u";
constexpr char ProcessGoneFormat[] =
    ", its process %lu had ended when its start was read: stopped or restarted since";
constexpr char ProcessUnreadFormat[] = ", when its process started cannot be read: %s error %lu";
constexpr char NoProcessGiven[] =
    ", when its process started cannot be read: the service manager gave no process";
constexpr char ProcessElsewhere[] =
    ", when its process started cannot be read on another computer (--min-uptime)";

// The first line, its performance data included, within what NRPE v2
// passes on whole (1,024 bytes, its NUL and the line's end among them):
// names are shortened, then left out and counted, until it fits.
constexpr std::size_t MostFirstLineBytes = 1022;
constexpr char Ellipsis[] = "\xE2\x80\xA6"; // U+2026
struct Shortening
{
    unsigned names;        // the names a summary lists before it counts the rest
    std::size_t nameBytes; // the most bytes of a name, or of the system's words
};
constexpr std::size_t Whole = ArgumentBytes * 3;
constexpr Shortening Shortenings[] = {
    {5, Whole}, {5, 96}, {3, 48}, {1, 32}, {0, 24},
};
// How the first line being made is shortened: the answer's own, as its
// room is.
Shortening Shorten = Shortenings[0];

// The answer's own room: one thread answers, once.
char AnswerText[ReplyBytes];
// The --per-service line, made before the long output so that room is kept
// for it.
// One name as agents can show it, and a name of the platform in UTF-8.
char ShownComputer[ArgumentBytes * 3];
char ShownName[ArgumentBytes * 3];
char Utf8Name[ArgumentBytes];

// What is counted, from the judgements alone.
struct Counts
{
    // Named: checked and running. --automatic: every running service the
    // listing gave (all_running), whatever else was read of it.
    unsigned running;
    unsigned notRunning; // checked, not running, not excused, not UNKNOWN
    unsigned excused;    // not running, and OK by a default
    unsigned excluded;
    unsigned unknown; // checked at UNKNOWN: could not be read, or not read in time
    unsigned missing;
    unsigned services; // checked, or not read in time: what "of N services" counts
    unsigned anyRunning; // --automatic: running, its start type not needed
    unsigned unsettled;  // --automatic: not read, and whether in the set not known
    unsigned atLevel[4];
    unsigned missingAtLevel[4];
    unsigned notRead;
};

bool Runs(const ServiceRecord& record)
{
    return VerdictFor(record.currentState) == Verdict::Active;
}

Counts CountOf(const Judged& judged)
{
    Counts counts = {};
    const bool automatic = judged.arguments->mode == Mode::Automatic;
    for (std::size_t i = 0; i < judged.count; ++i) {
        const Judgement& judgement = judged.judgements[i];
        const ServiceRecord& record = judged.records[i];
        const auto level = static_cast<int>(judgement.level);
        if (InAllRunning(record, judgement, *judged.rule)) {
            ++counts.running;
        }
        switch (judgement.role) {
        case Role::AnyRunning:
            ++counts.anyRunning;
            break;
        case Role::Checked:
            ++counts.services;
            ++counts.atLevel[level];
            if (judgement.level == Level::Unknown) {
                ++counts.unknown;
            } else if (judgement.excuse != Excuse::None) {
                ++counts.excused;
            } else if (!Runs(record)) {
                ++counts.notRunning;
            } else if (!automatic) {
                ++counts.running;
            }
            break;
        case Role::NotRead:
            ++counts.services;
            ++counts.atLevel[level];
            ++counts.unknown;
            ++counts.notRead;
            break;
        case Role::Unsettled:
            ++counts.unsettled;
            ++counts.unknown;
            break;
        case Role::Missing:
            ++counts.missing;
            ++counts.missingAtLevel[level];
            break;
        case Role::Excluded:
            ++counts.excluded;
            break;
        case Role::Outside:
        case Role::Duplicate:
            break;
        }
    }
    return counts;
}

Level WorstOf(const Counts& counts)
{
    Level worst = Level::Ok;
    for (const Level level : {Level::Warning, Level::Critical, Level::Unknown}) {
        const auto at = static_cast<int>(level);
        if (counts.atLevel[at] > 0 || counts.missingAtLevel[at] > 0) {
            worst = Worse(worst, level);
        }
    }
    return worst;
}

const char* Shown(const char* name)
{
    TextBuffer buffer = BufferOver(ShownName, sizeof ShownName);
    AppendShown(buffer, name);
    return ShownName;
}

// A text shown at most Shorten.nameBytes long: cut at a character's start,
// and the cut marked.
void Cut(char* shown)
{
    const std::size_t length = std::strlen(shown);
    if (length <= Shorten.nameBytes) {
        return;
    }
    std::size_t end = Shorten.nameBytes - (sizeof Ellipsis - 1);
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    std::memcpy(shown + end, Ellipsis, sizeof Ellipsis);
}

// As the first line shows it, shortened as it is being shortened.
const char* ShownFirst(const char* name)
{
    TextBuffer buffer = BufferOver(ShownName, sizeof ShownName);
    AppendShownOnFirstLine(buffer, name);
    Cut(ShownName);
    return ShownName;
}

const char* Utf8Of(const WCHAR* name)
{
    return ToUtf8(name, Utf8Name, sizeof Utf8Name) ? Utf8Name : "";
}

const char* ShownComputerName(const char* computer)
{
    TextBuffer buffer = BufferOver(ShownComputer, sizeof ShownComputer);
    AppendShownOnFirstLine(buffer, computer);
    return ShownComputer;
}

// The same, for the first line.
const char* ShownComputerFirst(const char* computer)
{
    (void)ShownComputerName(computer);
    Cut(ShownComputer);
    return ShownComputer;
}

// The name a record goes by in the answer: the name or pattern as given, or
// the display name, or the key name where that is empty.
const char* NameOf(const Judged& judged, const ServiceRecord& record)
{
    if (record.origin != Origin::Listed) {
        return judged.text[record.argument] + record.offset;
    }
    const WCHAR* display = record.display;
    return Utf8Of(display != nullptr && display[0] != 0 ? display : record.key);
}

// The key name where it is not the name the record goes by, else nullptr.
// Compared unit by unit: a key that differs only in case still says which
// service was checked.
const WCHAR* KeyShownOf(const Judged& judged, const ServiceRecord& record)
{
    if (record.key == nullptr || record.origin == Origin::Unmatched || record.asKey) {
        return nullptr;
    }
    const WCHAR* other =
        record.origin == Origin::Named ? judged.wide[record.argument] : record.display;
    return other != nullptr && std::char_traits<WCHAR>::compare(
                                   record.key, other,
                                   std::char_traits<WCHAR>::length(record.key) + 1) == 0
               ? nullptr
               : record.key;
}

const char* Plural(unsigned count)
{
    return count == 1 ? "" : "s";
}

void AppendTime(TextBuffer& out, double seconds)
{
    AppendFormat(out, TimeFormat, seconds);
}

// The system's words for a code outside the report's tables, on one line.
void AppendSystemMessage(TextBuffer& out, DWORD code, bool firstLine)
{
    WCHAR words[1024];
    const DWORD length = ServiceControl::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, words,
        sizeof words / sizeof words[0], nullptr);
    if (length == 0 || length >= sizeof words / sizeof words[0]) {
        return;
    }
    // Its line ends: inside it as spaces, at its end not at all.
    std::size_t end = length;
    while (end > 0 && (words[end - 1] == '\r' || words[end - 1] == '\n' || words[end - 1] == ' ')) {
        --end;
    }
    words[end] = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (words[i] == '\r' || words[i] == '\n') {
            words[i] = ' ';
        }
    }
    if (end == 0) {
        return;
    }
    Append(out, ": ");
    if (!firstLine) {
        AppendShown(out, Utf8Of(words));
        return;
    }
    (void)ShownFirst(Utf8Of(words));
    Append(out, ShownName);
}

} // namespace

void AppendFailure(TextBuffer& out, const Failure& failure, bool firstLine)
{
    if (failure.limit != nullptr) {
        Append(out, failure.limit);
        return;
    }
    const auto table = static_cast<ProbeStep>(failure.table);
    const char* description = DescribeError(table, failure.code);
    AppendFormat(out, FailureFormat, failure.label, description, static_cast<int>(failure.code));
    if (description == UnknownError) {
        AppendSystemMessage(out, failure.code, firstLine);
    }
}

namespace
{

void AppendVerdict(TextBuffer& out, const char* computer, const char* name, DWORD state,
                   bool firstLine)
{
    const char* shown = firstLine ? ShownFirst(name) : Shown(name);
    if (VerdictFor(state) == Verdict::Active) {
        AppendFormat(out, ActiveFormat, computer, shown);
    } else {
        AppendFormat(out, NotActiveFormat, computer, shown);
    }
}

constexpr ULONGLONG SecondsPerMinute = 60;

// What --min-uptime found, where it found anything to say.
void AppendUptime(TextBuffer& out, const ServiceRecord& record, const Judgement& judgement,
                  const Rule& rule)
{
    const ULONGLONG age = ProcessAgeSeconds(record, rule);
    switch (judgement.uptime) {
    case Uptime::NotAsked:
    case Uptime::Old:
        break;
    case Uptime::Young:
        AppendFormat(out, YoungFormat, static_cast<unsigned long>(record.processId),
                     static_cast<unsigned long long>(age / SecondsPerMinute),
                     static_cast<unsigned long long>(age % SecondsPerMinute),
                     rule.minUptimeMinutes);
        break;
    case Uptime::Gone:
        AppendFormat(out, ProcessGoneFormat, static_cast<unsigned long>(record.processId));
        break;
    case Uptime::Unread:
        if (record.process == ProcessRead::Failed) {
            AppendFormat(out, ProcessUnreadFormat, record.processCall,
                         static_cast<unsigned long>(record.processError));
        } else {
            Append(out, NoProcessGiven);
        }
        break;
    case Uptime::Elsewhere:
        Append(out, ProcessElsewhere);
        break;
    }
}

// What a line says of a service after its verdict: nothing more for a
// plainly running one but the key where it differs; else the key, the
// state, its exit code once stopped, the start type where read, and which
// default excused it.
void AppendDetails(TextBuffer& out, const Judged& judged, const ServiceRecord& record,
                   const Judgement& judgement, bool firstLine)
{
    const auto showKey = [firstLine](const WCHAR* name) {
        return firstLine ? ShownFirst(Utf8Of(name)) : Shown(Utf8Of(name));
    };
    const WCHAR* key = KeyShownOf(judged, record);
    const bool plainlyRunning = judgement.level == Level::Ok &&
                                VerdictFor(record.currentState) == Verdict::Active &&
                                judged.arguments->expectation == Expectation::Running &&
                                judged.arguments->allowedStarts == 0;
    if (plainlyRunning) {
        if (key != nullptr) {
            AppendFormat(out, KeyAloneFormat, showKey(key));
        }
        return;
    }
    Append(out, " (");
    if (key != nullptr) {
        AppendFormat(out, KeyFormat, showKey(key));
    }
    const DWORD state = record.currentState;
    if (StateWords(state) != nullptr) {
        Append(out, StateWords(state));
    } else {
        AppendFormat(out, StateFormat, static_cast<unsigned long>(state));
    }
    if (state == SERVICE_STOPPED) {
        if (record.exitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
            AppendFormat(out, SpecificExitCodeFormat,
                         static_cast<unsigned long>(record.specificExitCode));
        } else {
            AppendFormat(out, ExitCodeFormat, static_cast<unsigned long>(record.exitCode));
        }
    }
    const bool showStartType =
        judged.arguments->expectation == Expectation::Stopped || judged.arguments->allowedStarts != 0;
    if (judgement.startUnanswered) {
        Append(out, StartTypeUnanswered);
    } else if (judgement.wrongStartType) {
        AppendFormat(out, WrongStartTypeFormat, StartTypeWord(StartTypeBitOf(record)));
    } else if (judged.arguments->allowedStarts != 0 && StartTypeBitOf(record) != 0) {
        AppendFormat(out, StartTypeFormat, StartTypeWord(StartTypeBitOf(record)));
    } else if (showStartType && StartTypeWordOf(record.startType) != nullptr) {
        AppendFormat(out, StartTypeFormat, StartTypeWordOf(record.startType));
    }
    const Rule& rule = *judged.rule;
    if (judgement.excuse == Excuse::TriggerStart) {
        Append(out, TriggerStart);
    } else if (judgement.excuse == Excuse::NotStartedYet) {
        AppendFormat(out, NotStartedYetFormat,
                     static_cast<unsigned long long>(rule.uptimeMilliseconds / 60000),
                     rule.bootGraceMinutes);
    } else if (record.delayed == Flag::Yes && rule.automatic) {
        Append(out, rule.uptimeKnown || rule.bootGraceMinutes == 0 ? DelayedAfterGrace
                                                                   : DelayedNoGrace);
    }
    AppendUptime(out, record, judgement, rule);
    Append(out, ")");
}

// The order of the long output, the worst first: CRITICAL, WARNING,
// UNKNOWN, then OK, what is OK by a default before what simply is. Records
// without a line of their own have none.
constexpr int NoLine = -1;
constexpr int WorstBadness = 3;
int LineOrder(const Judgement& judgement, bool problemsOnly)
{
    if (judgement.role != Role::Checked && judgement.role != Role::Missing &&
        judgement.role != Role::NotRead) {
        return NoLine;
    }
    if (judgement.level != Level::Ok) {
        return WorstBadness - Badness(judgement.level);
    }
    if (problemsOnly) {
        return NoLine;
    }
    return judgement.excuse != Excuse::None ? WorstBadness : WorstBadness + 1;
}
constexpr int LineOrders = 5;

void AppendServiceLine(TextBuffer& out, const Judged& judged, const char* computer,
                       const ServiceRecord& record, const Judgement& judgement)
{
    AppendFormat(out, LineStateFormat, LevelState(judgement.level));
    const char* name = NameOf(judged, record);
    if (record.origin == Origin::Unmatched) {
        AppendFormat(out, UnmatchedFormat, Shown(name));
        return;
    }
    if (judgement.role == Role::NotRead) {
        AppendFormat(out, QuotedNameFormat, computer, Shown(name));
        Append(out, NotReadLine);
        return;
    }
    if (record.outcome.load(std::memory_order_relaxed) != Outcome::Read) {
        AppendFormat(out, QuotedNameFormat, computer, Shown(name));
        AppendFailure(out, record.failure, false);
        return;
    }
    AppendVerdict(out, computer, name, record.currentState, false);
    AppendDetails(out, judged, record, judgement, false);
}

// ': "A", "B", and 3 more' for the records of that role at that level.
void AppendNames(TextBuffer& out, const Judged& judged, Level level, bool missing,
                 unsigned count)
{
    unsigned listed = 0;
    if (Shorten.names == 0) {
        return;
    }
    for (std::size_t i = 0; i < judged.count && listed < Shorten.names; ++i) {
        const Judgement& judgement = judged.judgements[i];
        const bool service = judgement.role == Role::Checked || judgement.role == Role::NotRead;
        if (judgement.level != level || (missing ? judgement.role != Role::Missing : !service)) {
            continue;
        }
        AppendFormat(out, NamesFormat, listed == 0 ? ": " : ", ",
                     ShownFirst(NameOf(judged, judged.records[i])));
        ++listed;
    }
    if (count > listed) {
        AppendFormat(out, MoreNamesFormat, count - listed);
    }
}

// "2 of 5 services critical: "A", "B". 1 warning: "C". 1 missing: "D"":
// each level but OK, the worst first; true when something was said.
bool AppendLevels(TextBuffer& out, const Judged& judged, const Counts& counts, bool first)
{
    const Mode mode = judged.arguments->mode;
    for (const Level level : {Level::Critical, Level::Warning, Level::Unknown}) {
        const auto at = static_cast<int>(level);
        const unsigned count = counts.atLevel[at];
        if (count > 0) {
            Append(out, first ? "" : PartSeparator);
            if (!first) {
                AppendFormat(out, MoreLevelsFormat, count, LevelWord(level));
            } else if (mode == Mode::Named) {
                AppendFormat(out, NamedSummaryFormat, count, counts.services, LevelWord(level));
            } else {
                AppendFormat(out,
                             level == Level::Unknown ? ListedUnknownFormat : AutomaticSummaryFormat,
                             count, Plural(count), LevelWord(level));
            }
            AppendNames(out, judged, level, false, count);
            first = false;
        }
        const unsigned missing = counts.missingAtLevel[at];
        if (missing > 0) {
            Append(out, first ? "" : PartSeparator);
            AppendFormat(out, MissingFormat, missing);
            AppendNames(out, judged, level, true, missing);
            first = false;
        }
    }
    return !first;
}

void AppendOkSummary(TextBuffer& out, const Judged& judged, const Counts& counts)
{
    if (judged.arguments->mode == Mode::Named) {
        const unsigned services = counts.services;
        const char* how = counts.running == services      ? RunningWord
                          : counts.notRunning == services ? NotRunning
                                                          : AtOk;
        if (services > 0) {
            AppendFormat(out, NamedOkFormat, services, services, how);
        } else {
            Append(out, "OK - ");
        }
    } else if (counts.services + counts.anyRunning == 0) {
        Append(out, "OK - "); // only missing names: nothing said to run
    } else {
        if (counts.notRunning > 0) {
            AppendFormat(out, AutomaticOkByStateFormat, counts.notRunning);
        } else {
            Append(out, AutomaticOk);
        }
        if (counts.excused > 0) {
            AppendFormat(out, AutomaticExcusedFormat, counts.excused);
        }
    }
    const unsigned missing = counts.missingAtLevel[static_cast<int>(Level::Ok)];
    if (missing > 0) {
        Append(out, counts.services + counts.anyRunning > 0 ? PartSeparator : "");
        AppendFormat(out, MissingFormat, missing);
        AppendNames(out, judged, Level::Ok, true, missing);
    }
}

void AppendCounts(TextBuffer& out, const Judged& judged, const Counts& counts)
{
    AppendFormat(out,
                 judged.arguments->mode == Mode::Automatic ? AutomaticCountsFormat : CountsFormat,
                 counts.running, counts.notRunning, counts.excused, counts.excluded, counts.unknown,
                 counts.missing);
}

// Room kept at the end of the answer for the note that lines were left out
// and the last line end.
constexpr std::size_t LeftOutNoteBytes = 128;

// One line of long output per service read, the worst first; with
// --problems only those not OK. Past the answer's limit, whole lines are
// left out and counted, never cut.
void AppendServiceLines(TextBuffer& out, const Judged& judged, const char* computer,
                        std::size_t keep)
{
    const std::size_t size = out.size;
    const std::size_t reserve = LeftOutNoteBytes + keep;
    out.size = size > out.used + reserve ? size - reserve : out.used + 1;
    unsigned leftOut = 0;
    const bool problemsOnly = judged.arguments->problems;
    for (int order = 0; order < LineOrders; ++order) {
        for (std::size_t i = 0; i < judged.count; ++i) {
            const Judgement& judgement = judged.judgements[i];
            if (LineOrder(judgement, problemsOnly) != order) {
                continue;
            }
            const std::size_t before = out.used;
            AppendServiceLine(out, judged, computer, judged.records[i], judgement);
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

void AppendLongOutput(TextBuffer& out, const Judged& judged, const char* computer,
                      const Counts& counts)
{
    const Labels labels = judged.arguments->perService ? MakeLabels(judged) : Labels{"", 0, 0};
    const std::size_t firstLine = out.used;
    AppendServiceLines(out, judged, computer, std::strlen(labels.text) + LeftOutNoteBytes);
    if (judged.selected && judged.selection->perUser > 0) {
        AppendFormat(out, PerUserFormat, judged.selection->perUser);
    }
    if (labels.leftOut > 0) {
        AppendFormat(out, LabelsLeftOutFormat, labels.leftOut,
                     static_cast<unsigned long>(LabelBytes));
    }
    if (labels.count == 0) {
        return;
    }
    if (out.used == firstLine) {
        AppendFormat(out, AllOkNotListedFormat, counts.atLevel[static_cast<int>(Level::Ok)]);
    }
    Append(out, LabelsStart);
    Append(out, labels.text + 1);
}

// The whole check failed: the command's own detail line.
// Makes the first line with `make`, shortened until it fits, and leaves
// the shortening as it was.
template <typename Make>
void FirstLineWithin(TextBuffer& out, const Make& make)
{
    for (const Shortening& shortening : Shortenings) {
        Shorten = shortening;
        out = BufferOver(out.text, out.size);
        make(out);
        if (out.used <= MostFirstLineBytes) {
            break;
        }
    }
    Shorten = Shortenings[0];
}

Reply FailedCheck(TextBuffer& out, const Judged& judged, const SYSTEMTIME& now)
{
    FirstLineWithin(out, [&judged, &now](TextBuffer& line) {
        AppendFormat(line, OneServiceFormat, LevelState(Level::Unknown), now.wYear, now.wMonth,
                     now.wDay, now.wHour, now.wMinute, now.wSecond);
        AppendFailure(line, judged.selection->failure, true);
        AppendTime(line, judged.seconds);
    });
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

bool IsOneName(const CheckArguments& arguments)
{
    return !ListsServices(arguments) && arguments.nameCount == 1;
}

// One service: the command's line after the state, then what its line of
// long output would add.
Reply OneService(TextBuffer& out, const Judged& judged, const SYSTEMTIME& now)
{
    const ServiceRecord& record = judged.records[0];
    const Judgement& judgement = judged.judgements[0];
    // One service's label goes with its time: there is no long output.
    const char* labels = judged.arguments->perService ? MakeLabels(judged).text : "";
    FirstLineWithin(out, [&judged, &now, &record, &judgement, labels](TextBuffer& line) {
        AppendFormat(line, OneServiceFormat, LevelState(judgement.level), now.wYear, now.wMonth,
                     now.wDay, now.wHour, now.wMinute, now.wSecond);
        const char* name = NameOf(judged, record);
        const char* computer = ShownComputerFirst(judged.text[judged.arguments->computer]);
        if (record.outcome.load(std::memory_order_relaxed) != Outcome::Read) {
            AppendFailure(line, record.failure, true);
            if (judgement.role == Role::Missing) {
                AppendFormat(line, MissingNameFormat, computer, ShownFirst(name));
            }
        } else {
            AppendVerdict(line, computer, name, record.currentState, true);
            AppendDetails(line, judged, record, judgement, true);
        }
        AppendTime(line, judged.seconds);
        Append(line, labels);
    });
    Append(out, "\n");
    return Reply{static_cast<int>(judgement.level), out.text};
}

} // namespace

// The call a worker was making, as the timeout's answer names it.
void AppendPending(TextBuffer& out, const Judged& judged, const InFlight& call)
{
    const char* computer = judged.text[judged.arguments->computer];
    const char* where = computer[0] == '\0' ? ThisComputer : ShownComputerFirst(computer);
    const char* about = call.record < judged.count
                            ? ShownFirst(NameOf(judged, judged.records[call.record]))
                            : UnnamedService;
    switch (call.call) {
    case PendingCall::None:
    case PendingCall::Connecting:
        AppendFormat(out, ConnectingFormat, where);
        break;
    case PendingCall::Listing:
        AppendFormat(out, ListingFormat, where);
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
    case PendingCall::ReadingProcess:
        AppendFormat(out, ReadingProcessFormat, about, where);
        break;
    }
}

Reply ReplyToRequest(const CheckArguments& arguments, const char* const* text)
{
    TextBuffer out = BufferOver(AnswerText, sizeof AnswerText);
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
    AppendFormat(out, LevelPrefixFormat, LevelState(Level::Unknown));
    TextBuffer problem = BufferOver(Utf8Name, sizeof Utf8Name);
    AppendProblem(problem, arguments, text);
    AppendShownOnFirstLine(out, Utf8Name);
    Append(out, UsageText);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

Reply ReplyToCheck(const Judged& judged, const SYSTEMTIME& now)
{
    TextBuffer out = BufferOver(AnswerText, sizeof AnswerText);
    if (judged.failed) {
        return FailedCheck(out, judged, now);
    }
    const CheckArguments& arguments = *judged.arguments;
    if (IsOneName(arguments) && judged.count == 1) {
        return OneService(out, judged, now);
    }
    const Counts counts = CountOf(judged);
    // A check that counted nothing has checked nothing: a pattern too broad
    // must not read as all well, unless --empty says it may.
    const bool nothingLeft = counts.services + counts.anyRunning + counts.missing == 0;
    const Level worst = nothingLeft ? judged.rule->empty : WorstOf(counts);
    FirstLineWithin(out, [&judged, &counts, worst, nothingLeft](TextBuffer& line) {
        if (nothingLeft) {
            AppendFormat(line, NothingLeftFormat, LevelState(worst), counts.excluded,
                         judged.selection->perUser);
        } else if (worst != Level::Ok) {
            AppendFormat(line, LevelPrefixFormat, LevelState(worst));
            (void)AppendLevels(line, judged, counts, true);
        } else {
            AppendOkSummary(line, judged, counts);
        }
        AppendTime(line, judged.seconds);
        AppendCounts(line, judged, counts);
    });
    AppendLongOutput(out, judged, ShownComputerName(judged.text[arguments.computer]), counts);
    Append(out, "\n");
    return Reply{static_cast<int>(worst), out.text};
}

Reply ReplyToTimeout(const Judged& judged)
{
    TextBuffer out = BufferOver(AnswerText, sizeof AnswerText);
    const CheckArguments& arguments = *judged.arguments;
    const Counts counts = CountOf(judged);
    // The worst level known wins; each service not read is UNKNOWN, and so
    // is the check as a whole while its selection was not whole. One name
    // not read, or a listing cut short, is nothing known.
    const bool oneName = IsOneName(arguments) || arguments.mode == Mode::List;
    const Level worst = judged.selected && !oneName ? Worse(WorstOf(counts), Level::Unknown)
                                                    : Level::Unknown;
    FirstLineWithin(out, [&judged, &counts, &arguments, worst, oneName](TextBuffer& line) {
        AppendFormat(line, LevelPrefixFormat, LevelState(worst));
        AppendFormat(line, TimeoutFormat, arguments.timeoutSeconds);
        const InFlight first = judged.inFlightCount > 0
                                   ? judged.inFlight[0]
                                   : InFlight{PendingCall::Connecting, MostRecords};
        AppendPending(line, judged, first);
        if (judged.inFlightCount > 1) {
            AppendFormat(line, MoreInFlightFormat,
                         static_cast<unsigned long>(judged.inFlightCount - 1));
        }
        if (oneName) {
            AppendTime(line, judged.seconds);
            return;
        }
        if (judged.selected && arguments.mode == Mode::Automatic) {
            const std::size_t listed = judged.count - counts.missing;
            AppendFormat(line, ListedSoFarFormat,
                         static_cast<unsigned long>(listed - counts.unsettled),
                         static_cast<unsigned long>(listed));
        } else if (judged.selected) {
            const unsigned read = counts.services - counts.notRead;
            AppendFormat(line, ReadSoFarFormat, static_cast<unsigned long>(read),
                         static_cast<unsigned long>(counts.services));
        }
        if (worst != Level::Unknown) {
            // What was read that is worse than not knowing.
            Counts known = counts;
            known.atLevel[static_cast<int>(Level::Unknown)] = 0;
            known.missingAtLevel[static_cast<int>(Level::Unknown)] = 0;
            (void)AppendLevels(line, judged, known, false);
        }
        AppendTime(line, judged.seconds);
        // Counts against a whole only: a selection cut short would read as
        // a dip.
        if (judged.selected) {
            AppendCounts(line, judged, counts);
        }
    });
    if (oneName) {
        Append(out, "\n");
        return Reply{PluginUnknown, out.text};
    }
    AppendLongOutput(out, judged, ShownComputerName(judged.text[arguments.computer]), counts);
    Append(out, "\n");
    return Reply{static_cast<int>(worst), out.text};
}

Reply ReplyToFailure(const char* what, unsigned long error)
{
    TextBuffer out = BufferOver(AnswerText, sizeof AnswerText);
    AppendFormat(out, LevelPrefixFormat, LevelState(Level::Unknown));
    AppendFormat(out, FailureOfCallFormat, what, error);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}

Reply ReplyUnknown(const char* detail)
{
    TextBuffer out = BufferOver(AnswerText, sizeof AnswerText);
    AppendFormat(out, LevelPrefixFormat, LevelState(Level::Unknown));
    AppendShownOnFirstLine(out, detail);
    Append(out, "\n");
    return Reply{PluginUnknown, out.text};
}
