#include "check/Check.h"

#include "check/Capacity.h"
#include "check/Findings.h"
#include "check/Pattern.h"
#include "check/ThisComputer.h"
#include "check/PluginControl.h"
#include "probe/Probe.h"
#include "report/Report.h"

#include <cstring>

namespace
{

constexpr char EnumerateLabel[] = "EnumServicesStatus Error(";
constexpr char QueryConfigLabel[] = "QueryServiceConfig Error(";

// The rights each call needs, and no more: a named service is only read,
// its configuration only where the answer shows its start type; only the
// listing of every service asks the manager to enumerate.
constexpr DWORD NamedManagerAccess = SC_MANAGER_CONNECT;
constexpr DWORD ListingManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
constexpr DWORD NamedServiceAccess = SERVICE_QUERY_STATUS;
constexpr DWORD NamedServiceWithStartTypeAccess = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
constexpr DWORD ListedServiceAccess = SERVICE_QUERY_CONFIG;

// The listing's buffer. Windows returns at most 256 KB a call and a resume
// handle for the rest; Wine 8 lists all or nothing, ignores the handle and
// says what the whole list needs. The first call offers 256 KB; one that
// returns nothing is made again at the size it asked for, up to this bound:
// some 7,700 services whose key and display names both run to 256
// characters.
constexpr DWORD FirstListBytes = 256 * 1024;
constexpr DWORD MostListBytes = 8 * 1024 * 1024;
// QueryServiceConfig's documented most is 8 KB, asked first; Wine (and
// Windows past that) says what a longer configuration needs, asked again up
// to this bound: a binary path as long as a command line (32,767
// characters) with room for the rest.
constexpr DWORD FirstConfigBytes = 8 * 1024;
constexpr DWORD MostConfigBytes = 128 * 1024;

// The rule, filled from the arguments before the check begins.
LevelTable Levels = {};
// Which --include patterns matched a service.
bool IncludeMatched[MostArguments];

SC_HANDLE Manager = nullptr;

alignas(8) BYTE ListBuffer[MostListBytes];
alignas(8) BYTE ConfigBuffer[MostConfigBytes];
alignas(8) BYTE Config2Buffer[MostConfigBytes];

// The platform lacks an information level once it said so (Wine 8 for
// both); it is not asked again for every service.
bool TriggersUnknownHere = false;
bool DelayedStartUnknownHere = false;

// The system's words for the code, on one line, kept; nullptr if it has none.
const char* SystemMessage(DWORD code)
{
    WCHAR words[1024];
    const DWORD length = ServiceControl::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, words,
        sizeof words / sizeof words[0], nullptr);
    if (length == 0 || length >= sizeof words / sizeof words[0]) {
        return nullptr;
    }
    words[length] = 0;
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
    return end == 0 ? nullptr : Kept(words);
}

Failure FailureOf(const char* label, ProbeStep table, DWORD code)
{
    const char* description = DescribeError(table, code);
    return Failure{label, description, code,
                   description == UnknownError ? SystemMessage(code) : nullptr};
}

bool Identical(const WCHAR* first, const WCHAR* second)
{
    for (; *first != 0 && *first == *second; ++first, ++second) {
    }
    return *first == *second;
}

ServiceResult Blank(const char* name)
{
    ServiceResult result = {};
    result.name = name;
    result.level = Level::Ok;
    result.checked = true;
    result.startType = StartTypeNotRead;
    return result;
}

// Could not be checked: UNKNOWN, or the level asked for a name that is no
// service.
void Unchecked(ServiceResult& result, const Failure& failure, Level level)
{
    result.checked = false;
    result.failure = failure;
    result.level = level;
}

// The level of what the listing or the service gave, by the rule.
void Judge(ServiceResult& result, Expectation expectation)
{
    result.level = LevelFor(Levels, expectation, result.currentState, result.excuse);
}

// Whether a call that failed with the error asks to be made again with what
// it said it needs: more than it was offered, within the bound. Anything
// else is its failure, never a loop.
bool AskAgain(DWORD error, DWORD needed, DWORD& offered)
{
    if (error != ERROR_INSUFFICIENT_BUFFER || needed <= offered || needed > MostConfigBytes) {
        return false;
    }
    offered = needed;
    return true;
}

// The start type, or StartTypeNotRead when it cannot be read; the error in
// `error`.
DWORD StartType(SC_HANDLE service, DWORD& error)
{
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(ConfigBuffer);
    DWORD offered = FirstConfigBytes;
    for (;;) {
        DWORD needed = 0;
        if (ServiceControl::QueryServiceConfigW(service, config, offered, &needed) != 0) {
            return config->dwStartType;
        }
        error = ServiceControl::GetLastError();
        if (!AskAgain(error, needed, offered)) {
            return StartTypeNotRead;
        }
    }
}

// QueryServiceConfig2W at a level whose answer begins with one DWORD (the
// trigger count, the delayed-start flag): that DWORD, 0 where the platform
// lacks the level. False, with the error, for any other failure.
bool FirstWordOf(SC_HANDLE service, DWORD level, bool& lacking, DWORD& word, DWORD& error)
{
    word = 0;
    if (lacking) {
        return true;
    }
    DWORD offered = FirstConfigBytes;
    for (;;) {
        DWORD needed = 0;
        if (ServiceControl::QueryServiceConfig2W(service, level, Config2Buffer, offered, &needed) !=
            0) {
            break;
        }
        error = ServiceControl::GetLastError();
        if (error == ERROR_INVALID_LEVEL) {
            lacking = true;
            return true;
        }
        if (!AskAgain(error, needed, offered)) {
            return false;
        }
    }
    std::memcpy(&word, Config2Buffer, sizeof word);
    return true;
}

void CheckNamed(const CheckRequest& request, int index)
{
    const CheckArguments& arguments = *request.arguments;
    const int at = arguments.firstName + index;
    const WCHAR* name = request.wide[at];
    ServiceResult result = Blank(request.text[at]);

    // A display name first, as the command takes it; where none matches,
    // the name is tried as a key name, so one configuration serves every
    // language of Windows.
    WCHAR key[KeyNameUnits] = {};
    DWORD keyLength = KeyNameUnits;
    const WCHAR* opened = key;
    bool asKey = false;
    Note(PendingCall::FindingName, result.name);
    if (ServiceControl::GetServiceKeyNameW(Manager, name, key, &keyLength) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) {
            Unchecked(result,
                      FailureOf(StepLabel(ProbeStep::ResolveKeyName), ProbeStep::ResolveKeyName,
                                error),
                      Level::Unknown);
            Publish(result, true);
            return;
        }
        opened = name;
        asKey = true;
    } else if (!Identical(key, name)) {
        // Which service a display name found, for a name that is another's key.
        result.key = Kept(key);
    }

    const bool needsStartType = arguments.expectation == Expectation::Stopped;
    Note(PendingCall::OpeningService, result.name);
    SC_HANDLE service = ServiceControl::OpenServiceW(
        Manager, opened, needsStartType ? NamedServiceWithStartTypeAccess : NamedServiceAccess);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        // Neither a display name nor a key name: the lookup's own answer.
        if (asKey && (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME)) {
            Unchecked(result,
                      FailureOf(StepLabel(ProbeStep::ResolveKeyName), ProbeStep::ResolveKeyName,
                                ERROR_SERVICE_DOES_NOT_EXIST),
                      arguments.missing);
        } else {
            Unchecked(result,
                      FailureOf(StepLabel(ProbeStep::OpenService), ProbeStep::OpenService, error),
                      Level::Unknown);
        }
        Publish(result, true);
        return;
    }

    SERVICE_STATUS status = {};
    Note(PendingCall::ReadingState, result.name);
    if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        Unchecked(result,
                  FailureOf(StepLabel(ProbeStep::QueryStatus), ProbeStep::QueryStatus, error),
                  Level::Unknown);
        Publish(result, true);
        return;
    }
    result.currentState = status.dwCurrentState;
    result.exitCode = status.dwWin32ExitCode;
    result.specificExitCode = status.dwServiceSpecificExitCode;
    Judge(result, arguments.expectation);
    result.showStartType = needsStartType;
    if (needsStartType && VerdictFor(status.dwCurrentState) == Verdict::NotActive) {
        // Only shown: a stopped service is what was asked for either way.
        DWORD ignored = 0;
        Note(PendingCall::ReadingConfiguration, result.name);
        result.startType = StartType(service, ignored);
    }
    Publish(result, true);
}

const WCHAR* PatternAt(const CheckRequest& request, const ArgumentPart& part)
{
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
    for (int i = 0; i < arguments.excludeCount; ++i) {
        if (Matches(PatternAt(request, arguments.excludes[i]), listed)) {
            return true;
        }
    }
    return false;
}

// Whether --include takes the service; every pattern that matches is
// marked, so that one that matches nothing can be answered for. Without
// --include, every service is taken.
bool IsIncluded(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    bool included = arguments.includeCount == 0;
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (Matches(PatternAt(request, arguments.includes[i]), listed)) {
            IncludeMatched[i] = true;
            included = true;
        }
    }
    return included;
}

// The name a listed service's line shows: its display name, or its key
// name where that is empty.
const WCHAR* ShownNameOf(const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    return listed.lpDisplayName[0] != 0 ? listed.lpDisplayName : listed.lpServiceName;
}

// A listed service that is not running: counted, its configuration read.
void CheckListed(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const char* display = Kept(ShownNameOf(listed));
    const char* key = Kept(listed.lpServiceName);
    ServiceResult result = Blank(display != nullptr ? display : "");
    result.key = key;
    result.currentState = listed.ServiceStatusProcess.dwCurrentState;
    result.exitCode = listed.ServiceStatusProcess.dwWin32ExitCode;
    result.specificExitCode = listed.ServiceStatusProcess.dwServiceSpecificExitCode;
    // Beyond what the answer can list, a service is still read as any
    // other, and kept in the counts only.
    const bool listable =
        PublishedCount() < MostListedServices && display != nullptr && key != nullptr;

    Note(PendingCall::OpeningService, listable ? result.name : nullptr);
    SC_HANDLE service =
        ServiceControl::OpenServiceW(Manager, listed.lpServiceName, ListedServiceAccess);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        Unchecked(result,
                  FailureOf(StepLabel(ProbeStep::OpenService), ProbeStep::OpenService, error),
                  Level::Unknown);
    } else {
        DWORD error = 0;
        Note(PendingCall::ReadingConfiguration, listable ? result.name : nullptr);
        result.startType = StartType(service, error);
        DWORD triggers = 0;
        DWORD delayed = 0;
        if (result.startType != StartTypeNotRead && result.startType != SERVICE_AUTO_START) {
            // Not part of this check. Its names stay kept: a timeout's
            // answer may be reading them as the call in flight.
            return;
        }
        // Triggers first: a service that has them is excused whatever else.
        if (result.startType == StartTypeNotRead ||
            !FirstWordOf(service, SERVICE_CONFIG_TRIGGER_INFO, TriggersUnknownHere, triggers,
                         error) ||
            (triggers == 0 && !FirstWordOf(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                           DelayedStartUnknownHere, delayed, error))) {
            Unchecked(result, FailureOf(QueryConfigLabel, ProbeStep::QueryStatus, error),
                      Level::Unknown);
        } else {
            result.delayedStart = delayed != 0;
            result.excuse = AutomaticExcuse(triggers != 0, result.delayedStart, UptimeOfTheComputer(),
                                            request.arguments->bootGraceMinutes);
            Judge(result, Expectation::Running);
        }
    }
    Publish(result, listable);
}

// A service --include took, checked as if it had been named: its state is
// the listing's; expected stopped, its start type is read to be shown.
void CheckIncluded(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    const char* display = Kept(ShownNameOf(listed));
    const char* key = Kept(listed.lpServiceName);
    ServiceResult result = Blank(display != nullptr ? display : "");
    result.key = key != nullptr && display != nullptr && std::strcmp(key, display) != 0 ? key : nullptr;
    result.currentState = listed.ServiceStatusProcess.dwCurrentState;
    result.exitCode = listed.ServiceStatusProcess.dwWin32ExitCode;
    result.specificExitCode = listed.ServiceStatusProcess.dwServiceSpecificExitCode;
    Judge(result, arguments.expectation);
    const bool listable =
        PublishedCount() < MostListedServices && display != nullptr && key != nullptr;
    const bool needsStartType = arguments.expectation == Expectation::Stopped &&
                                VerdictFor(result.currentState) == Verdict::NotActive;
    result.showStartType = arguments.expectation == Expectation::Stopped;
    if (needsStartType) {
        Note(PendingCall::OpeningService, listable ? result.name : nullptr);
        SC_HANDLE service =
            ServiceControl::OpenServiceW(Manager, listed.lpServiceName, ListedServiceAccess);
        if (service != nullptr) {
            // Only shown, as for a named service.
            DWORD ignored = 0;
            Note(PendingCall::ReadingConfiguration, listable ? result.name : nullptr);
            result.startType = StartType(service, ignored);
        }
    }
    Publish(result, listable);
}

// Every service the listing gave, to the set it belongs to.
void Consider(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& service)
{
    const bool automatic = request.arguments->mode == Mode::Automatic;
    if (IsPerUserService(service.ServiceStatusProcess.dwServiceType)) {
        CountPerUser();
    } else if (!IsIncluded(request, service)) {
        // Not part of this check: neither counted nor excluded.
    } else if (IsExcluded(request, service)) {
        CountExcluded();
    } else if (!automatic) {
        CheckIncluded(request, service);
    } else if (VerdictFor(service.ServiceStatusProcess.dwCurrentState) == Verdict::Active) {
        // Running is all a running service needs to be: no call.
        CountRunning(LevelFor(Levels, Expectation::Running,
                              service.ServiceStatusProcess.dwCurrentState, Excuse::None));
    } else {
        CheckListed(request, service);
    }
}

// An --include pattern that matched no service stands for a name that is
// none.
void AnswerForUnmatched(const CheckRequest& request)
{
    const CheckArguments& arguments = *request.arguments;
    for (int i = 0; i < arguments.includeCount; ++i) {
        if (IncludeMatched[i]) {
            continue;
        }
        const ArgumentPart& part = arguments.includes[i];
        ServiceResult result = Blank(request.text[part.argument] + part.offset);
        result.checked = false;
        result.unmatched = true;
        result.level = arguments.missing;
        Publish(result, true);
    }
}

// Every service the computer has, each to its set: --automatic, --include.
void CheckListing(const CheckRequest& request)
{
    const WCHAR* computer = request.wide[request.arguments->computer];
    if (request.arguments->mode == Mode::Automatic && IsThisComputer(computer)) {
        NoteUptime(Uptime{true, ServiceControl::GetTickCount64()});
    }
    DWORD resume = 0;
    DWORD offered = FirstListBytes;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        const DWORD resumedAt = resume;
        Note(PendingCall::Listing, nullptr);
        const BOOL listed = ServiceControl::EnumServicesStatusExW(
            Manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, ListBuffer, offered,
            &needed, &returned, &resume, nullptr);
        const DWORD error = listed == 0 ? ServiceControl::GetLastError() : 0;
        // More to come is progress only when something came and the handle
        // moved on, or when nothing came but a larger buffer within the
        // bound was asked for; anything else would repeat the same call.
        const bool grows = returned == 0 && needed > offered && needed <= MostListBytes;
        const bool movedOn = returned > 0 && resume != resumedAt;
        if (listed == 0 && (error != ERROR_MORE_DATA || (!grows && !movedOn))) {
            FailWhole(FailureOf(EnumerateLabel, ProbeStep::OpenManager, error));
            return;
        }
        if (listed == 0 && grows) {
            offered = needed;
            continue;
        }
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(ListBuffer);
        for (DWORD i = 0; i < returned; ++i) {
            // Wine lists a service registered without a display name with a
            // null one; Windows gives it the key name, and so does this.
            ENUM_SERVICE_STATUS_PROCESSW service = services[i];
            if (service.lpDisplayName == nullptr) {
                service.lpDisplayName = service.lpServiceName;
            }
            Consider(request, service);
        }
        if (listed != 0) {
            AnswerForUnmatched(request);
            return;
        }
    }
}

} // namespace

void RunCheck(const CheckRequest& request)
{
    BeginFindings();
    Levels = FilledLevels(*request.arguments);
    for (bool& matched : IncludeMatched) {
        matched = false;
    }
    TriggersUnknownHere = false;
    DelayedStartUnknownHere = false;
    Manager = nullptr;

    const CheckArguments& arguments = *request.arguments;
    const bool listing = arguments.mode == Mode::Automatic || arguments.includeCount > 0;
    Note(PendingCall::Connecting, nullptr);
    Manager = ServiceControl::OpenSCManagerW(request.wide[arguments.computer],
                                             SERVICES_ACTIVE_DATABASEW,
                                             listing ? ListingManagerAccess : NamedManagerAccess);
    if (Manager == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        FailWhole(FailureOf(StepLabel(ProbeStep::OpenManager), ProbeStep::OpenManager, error));
        return;
    }
    for (int i = 0; i < arguments.nameCount; ++i) {
        CheckNamed(request, i);
    }
    if (listing) {
        CheckListing(request);
    }
}
