#include "check/Read.h"

#include "check/Capacity.h"
#include "check/Judge.h"
#include "probe/Probe.h"
#include "report/Report.h"
#include "services/PluginControl.h"

namespace
{

constexpr char QueryConfigLabel[] = "QueryServiceConfig Error(";
constexpr char OpenProcessCall[] = "OpenProcess";
constexpr char ProcessTimesCall[] = "GetProcessTimes";

// The rights each call needs, and no more: a named service is only read,
// its configuration only where Select said so; only a check that lists the
// services asks the manager to enumerate.
constexpr DWORD NamedManagerAccess = SC_MANAGER_CONNECT;
constexpr DWORD ListingManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;

constexpr std::uint64_t NoRecord = MostRecords;

DWORD ManagerAccess(const CheckArguments& arguments)
{
    return ListsServices(arguments) ? ListingManagerAccess : NamedManagerAccess;
}

std::uint64_t Packed(PendingCall call, std::size_t record)
{
    return (static_cast<std::uint64_t>(call) << 32) | static_cast<std::uint64_t>(record);
}

// What one worker is doing: its slot in the pool, and its handle.
struct Reader
{
    Pool& pool;
    Worker& worker;
    bool own; // the check's own thread, whose round trips are timed
};

void Note(Reader& reader, PendingCall call, std::size_t record)
{
    reader.worker.call.store(Packed(call, record));
    if (reader.own && call != PendingCall::None) {
        reader.pool.ownCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

Failure FailureOf(ProbeStep step, DWORD code)
{
    return Failure{StepLabel(step), static_cast<int>(step), code, nullptr};
}

Failure ConfigFailure(DWORD code)
{
    return Failure{QueryConfigLabel, static_cast<int>(ProbeStep::QueryStatus), code, nullptr};
}

void Finish(ServiceRecord& record, Outcome outcome)
{
    record.outcome.store(outcome, std::memory_order_release);
}

void Fail(ServiceRecord& record, const Failure& failure)
{
    record.failure = failure;
    Finish(record, Outcome::Failed);
}

// A display name first, as the command takes it; where none matches, the
// name is tried as a key name, so one configuration serves every language
// of Windows. False when the chain ends here.
bool Resolve(Reader& reader, std::size_t index, ServiceRecord& record)
{
    const Pool& pool = reader.pool;
    const WCHAR* name = pool.request->wide[record.argument];
    WCHAR* key = pool.selection->namedKeys[index];
    DWORD keyLength = KeyNameUnits;
    Note(reader, PendingCall::FindingName, index);
    if (ServiceControl::GetServiceKeyNameW(reader.worker.manager, name, key, &keyLength) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) {
            Fail(record, FailureOf(ProbeStep::ResolveKeyName, error));
            return false;
        }
        record.key = name;
        record.asKey = true;
    } else {
        key[KeyNameUnits - 1] = 0;
        record.key = key;
    }
    // A name the listing holds takes the listing's state, at no call.
    const Selection& selection = *pool.selection;
    const std::size_t listed =
        selection.listing.count > 0 ? FindListed(selection, record.key) : MostListedServices;
    if (listed != MostListedServices) {
        const ENUM_SERVICE_STATUS_PROCESSW& service = selection.listing.services[listed];
        record.key = service.lpServiceName;
        record.asKey = false;
        record.currentState = service.ServiceStatusProcess.dwCurrentState;
        record.exitCode = service.ServiceStatusProcess.dwWin32ExitCode;
        record.specificExitCode = service.ServiceStatusProcess.dwServiceSpecificExitCode;
        record.processId = service.ServiceStatusProcess.dwProcessId;
        record.needs.status = false;
    }
    return true;
}

bool StartTypeWanted(const Reader& reader, const ServiceRecord& record)
{
    switch (record.needs.startType) {
    case When::Never:
        return record.needs.allFlags;
    case When::Always:
        return true;
    case When::NotActive:
        return VerdictFor(record.currentState) != Verdict::Active;
    case When::UnlessOld:
        return !ProcessIsOld(record, *reader.pool.rule);
    }
    return false;
}

// A name taken as a key name, spelt as the platform spells it: its display
// name, and that display name's key. Where either fails, as typed.
void SpellKey(Reader& reader, std::size_t index, ServiceRecord& record)
{
    WCHAR display[KeyNameUnits] = {};
    DWORD displayLength = KeyNameUnits;
    Note(reader, PendingCall::FindingName, index);
    if (ServiceControl::GetServiceDisplayNameW(reader.worker.manager, record.key, display,
                                               &displayLength) == 0 ||
        display[0] == 0) {
        return;
    }
    WCHAR* key = reader.pool.selection->namedKeys[index];
    DWORD keyLength = KeyNameUnits;
    if (ServiceControl::GetServiceKeyNameW(reader.worker.manager, display, key, &keyLength) == 0) {
        return;
    }
    key[KeyNameUnits - 1] = 0;
    record.key = key;
}

// --min-uptime: when a running service's own process started, with the
// least access that reads it. A process that has ended while the manager
// still holds its handle opens all the same, with its own start: the
// manager then restarts the service or marks it stopped, which the next
// check sees. An id a new process took meanwhile gives that younger
// process's start: the service's own had ended, as in a restart.
void ReadProcess(Reader& reader, std::size_t index, ServiceRecord& record)
{
    if (!record.needs.processIfRunning || record.currentState != SERVICE_RUNNING) {
        return;
    }
    if (record.processId == 0) {
        record.process = ProcessRead::NoProcess;
        return;
    }
    Note(reader, PendingCall::ReadingProcess, index);
    HANDLE process =
        ProcessControl::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.processId);
    if (process == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        record.process = error == ERROR_INVALID_PARAMETER ? ProcessRead::Gone : ProcessRead::Failed;
        record.processCall = OpenProcessCall;
        record.processError = error;
        return;
    }
    FILETIME created = {};
    FILETIME exited = {};
    FILETIME kernel = {};
    FILETIME user = {};
    if (ProcessControl::GetProcessTimes(process, &created, &exited, &kernel, &user) == 0) {
        record.process = ProcessRead::Failed;
        record.processCall = ProcessTimesCall;
        record.processError = ServiceControl::GetLastError();
        return;
    }
    record.processStarted = (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    record.process = ProcessRead::Read;
}

// The flags Select asked for: a stopped automatic service's triggers first
// (one that has them is excused whatever else), then delayed start.
bool ReadFlags(Reader& reader, SC_HANDLE service, std::size_t index, ServiceRecord& record,
               DWORD& error)
{
    const Needs& needs = record.needs;
    const bool automatic = record.startType == SERVICE_AUTO_START;
    const bool stoppedAutomatic =
        needs.triggersIfStopped && automatic && record.currentState == SERVICE_STOPPED;
    const bool triggers = needs.allFlags || stoppedAutomatic;
    const bool delayed = triggers || (needs.delayedIfAutomatic && automatic);
    if (!delayed) {
        return true;
    }
    Note(reader, PendingCall::ReadingConfiguration, index);
    if (triggers && !ReadTriggers(service, reader.worker.buffer, reader.pool.lacking,
                                  record.triggers, error)) {
        return false;
    }
    if (record.triggers == Flag::Yes && !needs.allFlags && !needs.delayedIfAutomatic) {
        return true;
    }
    return ReadDelayedStart(service, reader.worker.buffer, reader.pool.lacking, record.delayed,
                            error);
}

// The open, with the rights the reads need: a start type only shown is not
// worth the record, so a right lacking for it leaves it unread.
SC_HANDLE OpenFor(Reader& reader, std::size_t index, const ServiceRecord& record,
                  bool& configuration, DWORD& error)
{
    const Needs& needs = record.needs;
    const DWORD status = needs.status ? SERVICE_QUERY_STATUS : 0;
    configuration = needs.startType != When::Never || needs.allFlags;
    Note(reader, PendingCall::OpeningService, index);
    SC_HANDLE service = ServiceControl::OpenServiceW(
        reader.worker.manager, record.key, status | (configuration ? SERVICE_QUERY_CONFIG : 0));
    if (service != nullptr) {
        return service;
    }
    error = ServiceControl::GetLastError();
    if (error != ERROR_ACCESS_DENIED || !configuration || !needs.startTypeShown ||
        needs.allFlags || status == 0) {
        return nullptr;
    }
    configuration = false;
    service = ServiceControl::OpenServiceW(reader.worker.manager, record.key, status);
    error = service == nullptr ? ServiceControl::GetLastError() : 0;
    return service;
}

// The state, with its process's id where --min-uptime needs it; false,
// with the record failed, when it cannot be read.
bool ReadStatus(Reader& reader, std::size_t index, SC_HANDLE service, ServiceRecord& record)
{
    Note(reader, PendingCall::ReadingState, index);
    if (record.needs.processIfRunning) {
        SERVICE_STATUS_PROCESS status = {};
        DWORD needed = 0;
        if (ServiceControl::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                 reinterpret_cast<LPBYTE>(&status), sizeof status,
                                                 &needed) == 0) {
            Fail(record, FailureOf(ProbeStep::QueryStatus, ServiceControl::GetLastError()));
            return false;
        }
        record.currentState = status.dwCurrentState;
        record.exitCode = status.dwWin32ExitCode;
        record.specificExitCode = status.dwServiceSpecificExitCode;
        record.processId = status.dwProcessId;
        return true;
    }
    SERVICE_STATUS status = {};
    if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
        Fail(record, FailureOf(ProbeStep::QueryStatus, ServiceControl::GetLastError()));
        return false;
    }
    record.currentState = status.dwCurrentState;
    record.exitCode = status.dwWin32ExitCode;
    record.specificExitCode = status.dwServiceSpecificExitCode;
    return true;
}

// One record's whole chain. Its handles stay open, for the system to close
// when the process ends: no close comes before the answer.
void ReadChain(Reader& reader, std::size_t index, ServiceRecord& record)
{
    const Needs& needs = record.needs;
    if (needs.resolve && !Resolve(reader, index, record)) {
        return;
    }
    // The listing's state and process id: the process first, as whether
    // the start type is wanted may depend on its age.
    if (!needs.status) {
        ReadProcess(reader, index, record);
    }
    if (!needs.status && !StartTypeWanted(reader, record)) {
        Finish(record, Outcome::Read);
        return;
    }
    bool configuration = false;
    DWORD error = 0;
    SC_HANDLE service = OpenFor(reader, index, record, configuration, error);
    if (service == nullptr) {
        if (record.origin == Origin::Listed && needs.startTypeShown && !needs.status) {
            Finish(record, Outcome::Read); // the listing's state, its start type unread
        } else if (record.asKey &&
                   (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME)) {
            // Neither a display name nor a key name: the lookup's own answer.
            record.failure = FailureOf(ProbeStep::ResolveKeyName, ERROR_SERVICE_DOES_NOT_EXIST);
            Finish(record, Outcome::Missing);
        } else {
            Fail(record, FailureOf(ProbeStep::OpenService, error));
        }
        return;
    }
    if (record.asKey && needs.keySpelling) {
        SpellKey(reader, index, record);
    }
    if (needs.status && !ReadStatus(reader, index, service, record)) {
        return;
    }
    if (needs.status) {
        ReadProcess(reader, index, record);
    }
    if (configuration && StartTypeWanted(reader, record)) {
        DWORD startType = StartTypeNotRead;
        Note(reader, PendingCall::ReadingConfiguration, index);
        const bool shownOnly = needs.startTypeShown && !needs.allFlags;
        // The texts are copied out before the flags' reads reuse the buffer.
        ConfigTextRoom* room = needs.accountAndPath ? &reader.pool.selection->configTexts : nullptr;
        if (!ReadConfiguration(service, reader.worker.buffer, room, startType, record.texts,
                               error)) {
            if (!shownOnly) {
                Fail(record, ConfigFailure(error));
                return;
            }
        } else {
            record.startType = startType;
            if (!ReadFlags(reader, service, index, record, error)) {
                Fail(record, ConfigFailure(error));
                return;
            }
        }
    }
    Finish(record, Outcome::Read);
}

void FinishItem(Pool& pool)
{
    if (pool.done.fetch_add(1) + 1 == pool.items && pool.finished != nullptr) {
        (void)ProcessControl::SetEvent(pool.finished);
    }
}

// Takes items until none is left.
void TakeItems(Reader& reader, bool mayAdd);
void MaybeAddWorker(Pool& pool);

void WorkerGone(Pool& pool, HANDLE gone)
{
    if (pool.live.fetch_sub(1) == 1 && gone != nullptr) {
        (void)ProcessControl::SetEvent(gone);
    }
}

void Work(Worker& worker);

DWORD WINAPI AddedWorker(LPVOID parameter)
{
    Worker& worker = *static_cast<Worker*>(parameter);
    Pool& pool = *worker.pool;
    HANDLE gone = worker.gone;
    Work(worker);
    WorkerGone(pool, gone);
    return 0;
}

void Work(Worker& worker)
{
    Pool& pool = *worker.pool;
    Reader reader{pool, worker, false};
    Note(reader, PendingCall::Connecting, NoRecord);
    worker.manager = ServiceControl::OpenSCManagerW(pool.request->wide[pool.request->arguments->computer],
                                                    SERVICES_ACTIVE_DATABASEW,
                                                    ManagerAccess(*pool.request->arguments));
    Note(reader, PendingCall::None, NoRecord);
    // One that cannot connect leaves the work to the others, and no more
    // are added: the manager is refusing them.
    if (worker.manager == nullptr) {
        pool.addNoMore.store(true);
        pool.connecting.store(false);
        return;
    }
    pool.connected.fetch_add(1);
    pool.connecting.store(false);
    MaybeAddWorker(pool);
    TakeItems(reader, true);
}

// Whether one more connection is worth it now, while none is connecting
// and none has been refused.
bool WorthAnother(const Pool& pool, std::size_t taken)
{
    if (pool.addNoMore.load() || pool.connecting.load() || taken >= pool.items) {
        return false;
    }
    return WorthAnotherConnection(
        PoolSoFar{pool.started.load(), pool.most, pool.items - taken, pool.done.load(),
                  ProcessControl::GetTickCount64() - pool.began,
                  pool.ownCalls.load(std::memory_order_relaxed), pool.connectMilliseconds});
}

// The one worker that turns `connecting` on adds the next: the others see
// it on and leave it.
void AddWorker(Pool& pool)
{
    bool none = false;
    if (!pool.connecting.compare_exchange_strong(none, true)) {
        return;
    }
    const std::size_t number = pool.started.load();
    if (number >= pool.most) {
        pool.connecting.store(false);
        return;
    }
    Worker& worker = pool.workers[number];
    worker.manager = nullptr;
    worker.call.store(Packed(PendingCall::Connecting, NoRecord));
    worker.pool = &pool;
    if (pool.allGone == nullptr) {
        pool.allGone = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    worker.gone = pool.allGone;
    pool.started.store(number + 1);
    pool.live.fetch_add(1);
    HANDLE thread = ProcessControl::CreateThread(nullptr, 0, AddedWorker, &worker, 0, nullptr);
    if (thread == nullptr) {
        WorkerGone(pool, nullptr);
        worker.call.store(Packed(PendingCall::None, NoRecord));
        pool.started.store(number);
        pool.connecting.store(false);
        pool.addNoMore.store(true);
        return;
    }
    (void)ProcessControl::CloseHandle(thread);
}

void MaybeAddWorker(Pool& pool)
{
    if (WorthAnother(pool, pool.next.load())) {
        AddWorker(pool);
    }
}

void TakeItems(Reader& reader, bool mayAdd)
{
    Pool& pool = reader.pool;
    for (;;) {
        if (mayAdd) {
            MaybeAddWorker(pool);
        }
        const std::size_t index = pool.next.fetch_add(1);
        if (index >= pool.items) {
            break;
        }
        ServiceRecord& record = pool.selection->records[index];
        if (record.outcome.load(std::memory_order_acquire) == Outcome::NotRead) {
            ReadChain(reader, index, record);
        }
        Note(reader, PendingCall::None, NoRecord);
        FinishItem(pool);
    }
}

} // namespace

bool WorthAnotherConnection(const PoolSoFar& pool)
{
    if (pool.connections >= pool.most || pool.untaken == 0 || pool.finished == 0 ||
        pool.ownCalls == 0) {
        return false;
    }
    const ULONGLONG perCall = pool.elapsedMilliseconds / pool.ownCalls;
    if (pool.connections >= ConnectionsWhenFast && perCall < SlowCallMilliseconds) {
        return false;
    }
    // The time the untaken items would take at the rate they are finished now.
    const ULONGLONG left = pool.elapsedMilliseconds * pool.untaken / pool.finished;
    const ULONGLONG worth = pool.connectMilliseconds > WorthAConnectionMilliseconds
                                ? pool.connectMilliseconds
                                : WorthAConnectionMilliseconds;
    return left > worth;
}

void BeginPool(Pool& pool, const CheckRequest& request, const Rule& rule, Selection& selection,
               std::size_t most)
{
    // The last check's workers each hold its event, set by the last to end.
    if (pool.live.load() > 0 && pool.allGone != nullptr) {
        (void)ProcessControl::WaitForSingleObject(pool.allGone, INFINITE);
    }
    pool.allGone = nullptr; // made with the check's first added worker
    for (Worker& worker : pool.workers) {
        worker.manager = nullptr;
        worker.call.store(Packed(PendingCall::None, NoRecord));
        worker.pool = &pool;
    }
    pool.most = most == 0 || most > MostConnections ? MostConnections : most;
    pool.lacking.triggers.store(false);
    pool.lacking.delayedStart.store(false);
    pool.request = &request;
    pool.rule = &rule;
    pool.selection = &selection;
    pool.items = 0;
    pool.next.store(0);
    pool.done.store(0);
    pool.started.store(1);
    pool.connecting.store(false);
    pool.addNoMore.store(false);
    pool.connected.store(0);
    pool.finished = nullptr;
    pool.connectMilliseconds = 0;
    pool.began = 0;
    pool.ownCalls.store(0);
}

bool Connect(Pool& pool)
{
    const CheckRequest& request = *pool.request;
    NoteOwnCall(pool, PendingCall::Connecting);
    const ULONGLONG before = ProcessControl::GetTickCount64();
    pool.workers[0].manager = ServiceControl::OpenSCManagerW(
        request.wide[request.arguments->computer], SERVICES_ACTIVE_DATABASEW,
        ManagerAccess(*request.arguments));
    if (pool.workers[0].manager == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        Selection& selection = *pool.selection;
        selection.failure = FailureOf(ProbeStep::OpenManager, error);
        selection.failed.store(true, std::memory_order_release);
        return false;
    }
    pool.connectMilliseconds = ProcessControl::GetTickCount64() - before;
    pool.connected.store(1);
    NoteOwnCall(pool, PendingCall::None);
    return true;
}

SC_HANDLE FirstManager(const Pool& pool)
{
    return pool.workers[0].manager;
}

void NoteOwnCall(Pool& pool, PendingCall call)
{
    pool.workers[0].call.store(Packed(call, NoRecord));
}

void ReadRecords(Pool& pool)
{
    pool.items = pool.selection->count.load(std::memory_order_acquire);
    std::size_t wanted = 0;
    for (std::size_t i = 0; i < pool.items; ++i) {
        wanted += pool.selection->records[i].outcome.load() == Outcome::NotRead ? 1U : 0U;
    }
    if (wanted == 0) {
        return;
    }
    // One item needs no other worker: no event, no thread.
    pool.finished = wanted > 1 ? ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr)
                               : nullptr;
    pool.began = ProcessControl::GetTickCount64();
    Reader reader{pool, pool.workers[0], true};
    TakeItems(reader, pool.finished != nullptr);
    // The items the added workers took are still being read.
    if (pool.done.load() < pool.items && pool.finished != nullptr) {
        (void)ProcessControl::WaitForSingleObject(pool.finished, INFINITE);
    }
}

std::size_t ConnectionsOpened(const Pool& pool)
{
    return pool.connected.load();
}

std::size_t CallsInFlight(const Pool& pool, InFlight* into, std::size_t most)
{
    std::size_t found = 0;
    const std::size_t started = pool.started.load();
    for (std::size_t i = 0; i < started && found < most; ++i) {
        const std::uint64_t packed = pool.workers[i].call.load();
        const auto call = static_cast<PendingCall>(packed >> 32);
        if (call != PendingCall::None) {
            into[found++] = InFlight{call, static_cast<std::size_t>(packed & 0xFFFFFFFFU)};
        }
    }
    return found;
}
