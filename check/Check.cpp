#include "check/Check.h"

#include "check/Capacity.h"
#include "check/Text.h"
#include "probe/Probe.h"
#include "check/PluginControl.h"
#include "report/Report.h"

#include <atomic>
#include <initializer_list>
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

// The listing's buffer: the platform's own limit for one call is 256 KB; a
// computer with more services is listed in several calls.
constexpr DWORD ListBytes = 256 * 1024;
// QueryServiceConfig's documented most is 8 KB.
constexpr DWORD ConfigBytes = 8 * 1024;

// The names a service line needs, kept from the listing's buffer, which the
// next call reuses, and the system's words for errors.
char NameBytes[ListedNameBytes];
std::size_t NameBytesUsed = 0;

ServiceResult Results[MostArguments > MostListedServices ? MostArguments : MostListedServices];
std::atomic<std::size_t> Published{0};

std::atomic<unsigned> Running{0};
std::atomic<unsigned> NotRunning{0};
std::atomic<unsigned> Excused{0};
std::atomic<unsigned> Excluded{0};
std::atomic<unsigned> UnknownCount{0};
std::atomic<unsigned> PerUser{0};
std::atomic<unsigned> Unlisted{0};

// Each written once, before the flag that says it was.
std::atomic<bool> Failed{false};
Failure WholeFailure = {};
std::atomic<bool> UptimeRead{false};
Uptime ComputerUptime = {};

std::atomic<PendingCall> Pending{PendingCall::Connecting};
std::atomic<const char*> PendingName{nullptr};

LARGE_INTEGER Began = {};
LARGE_INTEGER Frequency = {};

SC_HANDLE Manager = nullptr;

alignas(8) BYTE ListBuffer[ListBytes];
alignas(8) BYTE ConfigBuffer[ConfigBytes];
alignas(8) BYTE Config2Buffer[ConfigBytes];

// The platform lacks an information level once it said so (Wine 8 for
// both); it is not asked again for every service.
bool TriggersUnknownHere = false;
bool DelayedStartUnknownHere = false;

void Note(PendingCall call, const char* name)
{
    PendingName.store(name);
    Pending.store(call);
}

// A copy of the text in NameBytes, or nullptr when it is full.
const char* Kept(const WCHAR* text)
{
    char* at = NameBytes + NameBytesUsed;
    if (!ToUtf8(text, at, sizeof NameBytes - NameBytesUsed)) {
        return nullptr;
    }
    NameBytesUsed += std::strlen(at) + 1;
    return at;
}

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

ServiceResult Blank(const char* name)
{
    ServiceResult result = {};
    result.name = name;
    result.standing = Standing::Ok;
    result.startType = StartTypeNotRead;
    return result;
}

void Count(const ServiceResult& result)
{
    switch (result.standing) {
    case Standing::Ok:
    case Standing::Critical:
        ++(VerdictFor(result.currentState) == Verdict::Active ? Running : NotRunning);
        break;
    case Standing::Excused:
        ++Excused;
        break;
    case Standing::Unknown:
        ++UnknownCount;
        break;
    }
}

void Publish(const ServiceResult& result)
{
    const std::size_t at = Published.load();
    Results[at] = result;
    Count(result);
    Published.store(at + 1);
}

// Done with a service: it stays open, as the manager does. The process ends
// as soon as its answer is written, and the system closes the handles then:
// a close is a call the answer does not need, and one that hangs would hold
// the answer or the process.
void DoneWith(SC_HANDLE /*service*/, const char* /*name*/) {}

// The start type, or StartTypeNotRead when it cannot be read; the error in
// `error`.
DWORD StartType(SC_HANDLE service, DWORD& error)
{
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(ConfigBuffer);
    if (ServiceControl::QueryServiceConfigW(service, config, ConfigBytes, &needed) == 0) {
        error = ServiceControl::GetLastError();
        return StartTypeNotRead;
    }
    return config->dwStartType;
}

// QueryServiceConfig2W at a level whose answer begins with one DWORD (the
// trigger count, the delayed-start flag): that DWORD, 0 where the platform
// lacks the level. A buffer too small means there is more than a zero
// count: it counts as one. False, with the error, for any other failure.
bool FirstWordOf(SC_HANDLE service, DWORD level, bool& lacking, DWORD& word, DWORD& error)
{
    word = 0;
    if (lacking) {
        return true;
    }
    DWORD needed = 0;
    if (ServiceControl::QueryServiceConfig2W(service, level, Config2Buffer, ConfigBytes, &needed) ==
        0) {
        error = ServiceControl::GetLastError();
        if (error == ERROR_INVALID_LEVEL) {
            lacking = true;
            return true;
        }
        if (error == ERROR_INSUFFICIENT_BUFFER) {
            word = 1;
            return true;
        }
        return false;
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
            result.standing = Standing::Unknown;
            result.failure = FailureOf(StepLabel(ProbeStep::ResolveKeyName),
                                       ProbeStep::ResolveKeyName, error);
            Publish(result);
            return;
        }
        opened = name;
        asKey = true;
    }

    const bool needsStartType = arguments.expectation == Expectation::Stopped;
    Note(PendingCall::OpeningService, result.name);
    SC_HANDLE service = ServiceControl::OpenServiceW(
        Manager, opened, needsStartType ? NamedServiceWithStartTypeAccess : NamedServiceAccess);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        result.standing = Standing::Unknown;
        // Neither a display name nor a key name: the lookup's own answer.
        if (asKey && (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME)) {
            result.failure = FailureOf(StepLabel(ProbeStep::ResolveKeyName),
                                       ProbeStep::ResolveKeyName, ERROR_SERVICE_DOES_NOT_EXIST);
        } else {
            result.failure =
                FailureOf(StepLabel(ProbeStep::OpenService), ProbeStep::OpenService, error);
        }
        Publish(result);
        return;
    }

    SERVICE_STATUS status = {};
    Note(PendingCall::ReadingState, result.name);
    if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        result.standing = Standing::Unknown;
        result.failure = FailureOf(StepLabel(ProbeStep::QueryStatus), ProbeStep::QueryStatus, error);
        Publish(result);
        DoneWith(service, result.name);
        return;
    }
    result.currentState = status.dwCurrentState;
    result.exitCode = status.dwWin32ExitCode;
    result.specificExitCode = status.dwServiceSpecificExitCode;
    result.standing = NamedStanding(arguments.expectation, status.dwCurrentState);
    if (needsStartType && VerdictFor(status.dwCurrentState) == Verdict::NotActive) {
        // Only shown: a stopped service is what was asked for either way.
        DWORD ignored = 0;
        Note(PendingCall::ReadingConfiguration, result.name);
        result.startType = StartType(service, ignored);
    }
    Publish(result);
    DoneWith(service, result.name);
}

bool IsExcluded(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const CheckArguments& arguments = *request.arguments;
    for (int i = 0; i < arguments.excludeCount; ++i) {
        const ArgumentPart& part = arguments.excludes[i];
        const WCHAR* pattern = request.wide[part.argument] + part.offset;
        if (MatchesPattern(pattern, listed.lpServiceName) ||
            MatchesPattern(pattern, listed.lpDisplayName)) {
            return true;
        }
    }
    return false;
}

// A listed service that is not running: counted, its configuration read.
void CheckListed(const CheckRequest& request, const ENUM_SERVICE_STATUS_PROCESSW& listed)
{
    const char* display = Kept(listed.lpDisplayName);
    const char* key = Kept(listed.lpServiceName);
    ServiceResult result = Blank(display != nullptr ? display : "");
    result.key = key;
    result.currentState = listed.ServiceStatusProcess.dwCurrentState;
    result.exitCode = listed.ServiceStatusProcess.dwWin32ExitCode;
    result.specificExitCode = listed.ServiceStatusProcess.dwServiceSpecificExitCode;
    // Beyond what the answer can list, a service is still read as any
    // other, and kept in the counts only.
    const bool listable =
        Published.load() < MostListedServices && display != nullptr && key != nullptr;

    Note(PendingCall::OpeningService, listable ? result.name : nullptr);
    SC_HANDLE service =
        ServiceControl::OpenServiceW(Manager, listed.lpServiceName, ListedServiceAccess);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        result.standing = Standing::Unknown;
        result.failure = FailureOf(StepLabel(ProbeStep::OpenService), ProbeStep::OpenService, error);
    } else {
        DWORD error = 0;
        Note(PendingCall::ReadingConfiguration, listable ? result.name : nullptr);
        result.startType = StartType(service, error);
        DWORD triggers = 0;
        DWORD delayed = 0;
        if (result.startType != StartTypeNotRead && result.startType != SERVICE_AUTO_START) {
            // Not part of this check. Its names stay kept: a timeout's
            // answer may be reading them as the call in flight.
            DoneWith(service, nullptr);
            return;
        }
        // Triggers first: a service that has them is excused whatever else.
        if (result.startType == StartTypeNotRead ||
            !FirstWordOf(service, SERVICE_CONFIG_TRIGGER_INFO, TriggersUnknownHere, triggers,
                         error) ||
            (triggers == 0 && !FirstWordOf(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                           DelayedStartUnknownHere, delayed, error))) {
            result.standing = Standing::Unknown;
            result.failure = FailureOf(QueryConfigLabel, ProbeStep::QueryStatus, error);
        } else {
            result.delayedStart = delayed != 0;
            result.excuse = AutomaticExcuse(triggers != 0, result.delayedStart, ComputerUptime,
                                            request.arguments->bootGraceMinutes);
            result.standing = result.excuse == Excuse::None ? Standing::Critical : Standing::Excused;
        }
        DoneWith(service, listable ? result.name : nullptr);
    }
    if (listable) {
        Publish(result);
        return;
    }
    // Counted without a line of its own.
    ++Unlisted;
    Count(result);
}

void CheckAutomatic(const CheckRequest& request)
{
    const WCHAR* computer = request.wide[request.arguments->computer];
    if (IsThisComputer(computer)) {
        ComputerUptime = Uptime{true, ServiceControl::GetTickCount64()};
        UptimeRead.store(true);
    }
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        Note(PendingCall::Listing, nullptr);
        const BOOL listed = ServiceControl::EnumServicesStatusExW(
            Manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, ListBuffer, ListBytes,
            &needed, &returned, &resume, nullptr);
        const DWORD error = listed == 0 ? ServiceControl::GetLastError() : 0;
        if (listed == 0 && error != ERROR_MORE_DATA) {
            WholeFailure = FailureOf(EnumerateLabel, ProbeStep::OpenManager, error);
            Failed.store(true);
            return;
        }
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(ListBuffer);
        for (DWORD i = 0; i < returned; ++i) {
            const ENUM_SERVICE_STATUS_PROCESSW& service = services[i];
            if (IsPerUserService(service.ServiceStatusProcess.dwServiceType)) {
                ++PerUser;
            } else if (IsExcluded(request, service)) {
                ++Excluded;
            } else if (VerdictFor(service.ServiceStatusProcess.dwCurrentState) == Verdict::Active) {
                // Running is all a running service needs to be: no call.
                ++Running;
            } else {
                CheckListed(request, service);
            }
        }
        if (listed != 0) {
            return;
        }
    }
}

unsigned Folded(WCHAR unit)
{
    const auto value = static_cast<unsigned>(unit);
    return value >= 'A' && value <= 'Z' ? value + 0x20 : value;
}

bool SameText(const WCHAR* first, const WCHAR* second)
{
    for (; *first != 0 && *second != 0; ++first, ++second) {
        if (Folded(*first) != Folded(*second)) {
            return false;
        }
    }
    return *first == *second;
}

bool SameText(const WCHAR* text, const char* ascii)
{
    for (; *text != 0 && *ascii != '\0'; ++text, ++ascii) {
        if (Folded(*text) != static_cast<unsigned>(*ascii)) {
            return false;
        }
    }
    return *text == 0 && *ascii == '\0';
}

} // namespace

bool IsThisComputer(const WCHAR* computer)
{
    if (computer[0] == '\\' && computer[1] == '\\') {
        computer += 2;
    }
    if (computer[0] == 0 || SameText(computer, ".") || SameText(computer, "localhost") ||
        SameText(computer, "127.0.0.1") || SameText(computer, "::1")) {
        return true;
    }
    WCHAR own[256] = {};
    DWORD length = sizeof own / sizeof own[0];
    return ServiceControl::GetComputerNameW(own, &length) != 0 && SameText(computer, own);
}

void RunCheck(const CheckRequest& request)
{
    (void)ServiceControl::QueryPerformanceFrequency(&Frequency);
    (void)ServiceControl::QueryPerformanceCounter(&Began);
    NameBytesUsed = 0;
    Published.store(0);
    for (std::atomic<unsigned>* count :
         {&Running, &NotRunning, &Excused, &Excluded, &UnknownCount, &PerUser, &Unlisted}) {
        count->store(0);
    }
    Failed.store(false);
    WholeFailure = Failure{};
    ComputerUptime = Uptime{};
    UptimeRead.store(false);
    TriggersUnknownHere = false;
    DelayedStartUnknownHere = false;
    Manager = nullptr;

    const CheckArguments& arguments = *request.arguments;
    const bool listing = arguments.mode == Mode::Automatic;
    Note(PendingCall::Connecting, nullptr);
    Manager = ServiceControl::OpenSCManagerW(request.wide[arguments.computer],
                                             SERVICES_ACTIVE_DATABASEW,
                                             listing ? ListingManagerAccess : NamedManagerAccess);
    if (Manager == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        WholeFailure = FailureOf(StepLabel(ProbeStep::OpenManager), ProbeStep::OpenManager, error);
        Failed.store(true);
        return;
    }
    if (listing) {
        CheckAutomatic(request);
        return;
    }
    for (int i = 0; i < arguments.nameCount; ++i) {
        CheckNamed(request, i);
    }
}

Findings CurrentFindings()
{
    Findings findings = {};
    findings.count = Published.load();
    findings.results = Results;
    findings.tally = Tally{Running.load(), NotRunning.load(), Excused.load(), Excluded.load(),
                           UnknownCount.load(), PerUser.load(), Unlisted.load()};
    findings.failed = Failed.load();
    if (findings.failed) {
        findings.failure = WholeFailure;
    }
    if (UptimeRead.load()) {
        findings.uptime = ComputerUptime;
    }
    findings.pending = Pending.load();
    findings.pendingName = PendingName.load();
    LARGE_INTEGER now = {};
    (void)ServiceControl::QueryPerformanceCounter(&now);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): the platform's LARGE_INTEGER
    findings.seconds = Frequency.QuadPart > 0 ? static_cast<double>(now.QuadPart - Began.QuadPart) /
                                                    static_cast<double>(Frequency.QuadPart)
                                              : 0.0;
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    return findings;
}
