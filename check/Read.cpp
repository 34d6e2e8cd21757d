#include "check/Read.h"

#include "check/Capacity.h"
#include "check/PluginControl.h"
#include "probe/Probe.h"
#include "report/Report.h"
#include "win32/Services.h"

#include <atomic>

namespace
{

constexpr char QueryConfigLabel[] = "QueryServiceConfig Error(";

// The rights each call needs, and no more: a named service is only read,
// its configuration only where the answer needs its start type; only a
// check that lists the services asks the manager to enumerate.
constexpr DWORD NamedManagerAccess = SC_MANAGER_CONNECT;
constexpr DWORD ListingManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;

// What each worker holds: its manager handle (the first worker takes the
// check's own), its buffer for configurations, and the call it is making.
SC_HANDLE Managers[MostWorkers];
ConfigBuffer Buffers[MostWorkers];
struct Pending
{
    std::atomic<PendingCall> call;
    std::atomic<std::size_t> record;
};
// [0] is the check's own thread; [1 + w] worker w.
Pending Calls[MostWorkers + 1];

// The key names the names resolved to, each kept until the next check.
constexpr std::size_t KeyUnits = MostArguments * 2 + 65536;
WCHAR KeyPool[KeyUnits];
std::atomic<std::size_t> KeyPoolUsed{0};

// One pass of the pool.
const CheckRequest* Asking = nullptr;
Pass ThisPass = Pass::Read;
std::size_t PassCount = 0;
std::atomic<std::size_t> Next{0};
std::atomic<std::size_t> Working{0};
HANDLE PassDone = nullptr;
std::size_t WorkerLimit = MostWorkers;

DWORD ManagerAccess(const CheckArguments& arguments)
{
    return ListsServices(arguments) ? ListingManagerAccess : NamedManagerAccess;
}

void Note(std::size_t slot, PendingCall call, std::size_t record)
{
    Calls[slot].record.store(record);
    Calls[slot].call.store(call);
}

Failure FailureOf(ProbeStep step, DWORD code)
{
    return Failure{StepLabel(step), static_cast<int>(step), code};
}

void Fail(ServiceRecord& record, const Failure& failure)
{
    record.failure = failure;
    record.outcome.store(Outcome::Failed);
}

const WCHAR* Kept(const WCHAR* key, DWORD units)
{
    const std::size_t at = KeyPoolUsed.fetch_add(units + 1);
    if (at + units + 1 > KeyUnits) {
        return nullptr;
    }
    for (DWORD i = 0; i < units; ++i) {
        KeyPool[at + i] = key[i];
    }
    KeyPool[at + units] = 0;
    return KeyPool + at;
}

// A display name first, as the command takes it; where none matches, the
// name is tried as a key name, so one configuration serves every language
// of Windows.
void Resolve(std::size_t slot, SC_HANDLE manager, std::size_t index, ServiceRecord& record)
{
    const WCHAR* name = Asking->wide[record.argument];
    WCHAR key[KeyNameUnits] = {};
    DWORD keyLength = KeyNameUnits;
    Note(slot, PendingCall::FindingName, index);
    if (ServiceControl::GetServiceKeyNameW(manager, name, key, &keyLength) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) {
            Fail(record, FailureOf(ProbeStep::ResolveKeyName, error));
            return;
        }
        record.key = name;
        record.asKey = true;
        return;
    }
    DWORD units = 0;
    while (units < KeyNameUnits && key[units] != 0) {
        ++units;
    }
    record.key = Kept(key, units);
    if (record.key == nullptr) {
        Fail(record, FailureOf(ProbeStep::ResolveKeyName, ERROR_NOT_ENOUGH_MEMORY));
    }
}

// A stopped automatic service's triggers first: one that has them is
// excused whatever else. --start-type tells a delayed start from an
// automatic one; --list asks both of every service.
bool ReadFlags(std::size_t slot, SC_HANDLE service, std::size_t index, ServiceRecord& record,
               DWORD& error)
{
    const Needs& needs = record.needs;
    const bool automatic = record.startType == SERVICE_AUTO_START;
    const bool excusable = needs.startFlags && automatic && record.currentState == SERVICE_STOPPED;
    const bool triggers = needs.allFlags || excusable;
    const bool delayed = triggers || (needs.delayedFlag && automatic);
    if (!delayed) {
        return true;
    }
    Note(slot, PendingCall::ReadingConfiguration, index);
    if (triggers && !ReadTriggers(service, Buffers[slot - 1], record.triggers, error)) {
        return false;
    }
    if (record.triggers == Flag::Yes && !needs.allFlags && !needs.delayedFlag) {
        return true;
    }
    return ReadDelayedStart(service, Buffers[slot - 1], record.delayed, error);
}

void Read(std::size_t slot, SC_HANDLE manager, std::size_t index, ServiceRecord& record)
{
    const Needs& needs = record.needs;
    const bool configuration = needs.startType || needs.allFlags;
    const DWORD access = (needs.status ? SERVICE_QUERY_STATUS : 0) |
                         (configuration ? SERVICE_QUERY_CONFIG : 0);
    Note(slot, PendingCall::OpeningService, index);
    SC_HANDLE service = ServiceControl::OpenServiceW(manager, record.key, access);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        // Neither a display name nor a key name: the lookup's own answer.
        if (record.asKey && (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME)) {
            record.failure = FailureOf(ProbeStep::ResolveKeyName, ERROR_SERVICE_DOES_NOT_EXIST);
            record.outcome.store(Outcome::Missing);
        } else {
            Fail(record, FailureOf(ProbeStep::OpenService, error));
        }
        return;
    }
    if (needs.status) {
        SERVICE_STATUS status = {};
        Note(slot, PendingCall::ReadingState, index);
        if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
            Fail(record, FailureOf(ProbeStep::QueryStatus, ServiceControl::GetLastError()));
            return;
        }
        record.currentState = status.dwCurrentState;
        record.exitCode = status.dwWin32ExitCode;
        record.specificExitCode = status.dwServiceSpecificExitCode;
    }
    if (needs.startType || needs.allFlags) {
        // Shown only: expected stopped, a stopped service is what was asked
        // for either way, and its start type only said.
        const bool shownOnly = needs.startTypeShown && !needs.allFlags;
        if (shownOnly && VerdictFor(record.currentState) == Verdict::Active) {
            record.outcome.store(Outcome::Read);
            return;
        }
        DWORD error = 0;
        DWORD startType = StartTypeNotRead;
        Note(slot, PendingCall::ReadingConfiguration, index);
        if (!ReadStartType(service, Buffers[slot - 1], startType, error)) {
            if (!shownOnly) {
                Fail(record, Failure{QueryConfigLabel, static_cast<int>(ProbeStep::QueryStatus), error});
                return;
            }
        } else {
            record.startType = startType;
            if (!ReadFlags(slot, service, index, record, error)) {
                Fail(record, Failure{QueryConfigLabel, static_cast<int>(ProbeStep::QueryStatus), error});
                return;
            }
        }
    }
    record.outcome.store(Outcome::Read);
}

bool Wanted(const ServiceRecord& record)
{
    if (record.outcome.load() != Outcome::NotRead) {
        return false;
    }
    return ThisPass == Pass::Resolve ? record.needs.resolve
                                     : record.needs.status || record.needs.startType ||
                                           record.needs.allFlags;
}

// Each worker's number, for its thread to be given a pointer to.
std::size_t WorkerNumbers[MostWorkers];

DWORD WINAPI Worker(LPVOID parameter)
{
    const std::size_t worker = parameter == nullptr ? 0 : *static_cast<const std::size_t*>(parameter);
    const std::size_t slot = worker + 1;
    SC_HANDLE manager = Managers[worker];
    if (manager == nullptr) {
        Note(slot, PendingCall::Connecting, MostRecords);
        manager = ServiceControl::OpenSCManagerW(Asking->wide[Asking->arguments->computer],
                                                 SERVICES_ACTIVE_DATABASEW,
                                                 ManagerAccess(*Asking->arguments));
        // A worker that cannot connect leaves its share to the others; the
        // first always has the check's own handle.
        Managers[worker] = manager;
    }
    while (manager != nullptr) {
        const std::size_t index = Next.fetch_add(1);
        if (index >= PassCount) {
            break;
        }
        ServiceRecord& record = Records()[index];
        if (!Wanted(record)) {
            continue;
        }
        if (ThisPass == Pass::Resolve) {
            Resolve(slot, manager, index, record);
        } else {
            Read(slot, manager, index, record);
        }
    }
    Note(slot, PendingCall::None, MostRecords);
    if (Working.fetch_sub(1) == 1) {
        (void)ProcessControl::SetEvent(PassDone);
    }
    return 0;
}

} // namespace

bool Connect(const CheckRequest& request)
{
    for (SC_HANDLE& manager : Managers) {
        manager = nullptr;
    }
    for (Pending& pending : Calls) {
        pending.call.store(PendingCall::None);
        pending.record.store(MostRecords);
    }
    KeyPoolUsed.store(0);
    ForgetLackingLevels();
    Asking = &request;
    NoteCheckCall(PendingCall::Connecting);
    Managers[0] = ServiceControl::OpenSCManagerW(request.wide[request.arguments->computer],
                                                 SERVICES_ACTIVE_DATABASEW,
                                                 ManagerAccess(*request.arguments));
    if (Managers[0] == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        CheckState& state = State();
        state.failure = FailureOf(ProbeStep::OpenManager, error);
        state.failed.store(true);
        return false;
    }
    return true;
}

SC_HANDLE FirstManager()
{
    return Managers[0];
}

void NoteCheckCall(PendingCall call)
{
    Note(0, call, MostRecords);
}

void ReadRecords(const CheckRequest& request, Pass pass, std::size_t count)
{
    Asking = &request;
    ThisPass = pass;
    PassCount = count;
    Next.store(0);
    std::size_t wanted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wanted += Wanted(Records()[i]) ? 1U : 0U;
    }
    NoteCheckCall(PendingCall::None);
    if (wanted == 0) {
        return;
    }
    const std::size_t workers = wanted < WorkerLimit ? wanted : WorkerLimit;
    PassDone = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Working.store(workers);
    std::size_t started = 0;
    for (std::size_t w = 0; w < workers && PassDone != nullptr; ++w) {
        WorkerNumbers[w] = w;
        HANDLE thread =
            ProcessControl::CreateThread(nullptr, 0, Worker, &WorkerNumbers[w], 0, nullptr);
        if (thread == nullptr) {
            break;
        }
        (void)ProcessControl::CloseHandle(thread);
        ++started;
    }
    if (started == 0) {
        // No thread to be had: the reads one after the other, here.
        Working.store(1);
        PassDone = nullptr;
        (void)Worker(nullptr);
        return;
    }
    // The ones that did not start are not waited for.
    if (Working.fetch_sub(workers - started) == workers - started) {
        return;
    }
    (void)ProcessControl::WaitForSingleObject(PassDone, INFINITE);
}

void LimitWorkers(std::size_t most)
{
    WorkerLimit = most == 0 || most > MostWorkers ? MostWorkers : most;
}

std::size_t CallsInFlight(InFlight* into, std::size_t most)
{
    std::size_t found = 0;
    for (Pending& pending : Calls) {
        const PendingCall call = pending.call.load();
        if (call != PendingCall::None && found < most) {
            into[found++] = InFlight{call, pending.record.load()};
        }
    }
    return found;
}
