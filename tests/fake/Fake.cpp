#include "tests/fake/Fake.h"

#include "services/PluginControl.h"
#include "probe/ServiceControl.h"
#include "report/LocalClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <clocale>
#include <cwctype>
#include <unistd.h>
#endif

#include <chrono>
#include <deque>

#if defined(__SANITIZE_THREAD__)
#define BRINDLEPOST_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRINDLEPOST_THREAD_SANITIZER
#endif
#endif
// BRINDLEPOST_FAKE_BOOKS_ORDER: the books' locks order memory as plain locks
// do, for tests/race to show what that would hide.
#if defined(BRINDLEPOST_THREAD_SANITIZER) && !defined(BRINDLEPOST_FAKE_BOOKS_ORDER)
#define BRINDLEPOST_UNORDERED_BOOKS
#include <sanitizer/tsan_interface.h>
// ThreadSanitizer's dynamic annotations, which no header of it declares.
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
}
#endif

namespace
{

// The descriptor calls under the C runtime's own names on Windows, where the
// POSIX spellings are deprecated (and an error with warnings as errors).
#if defined(_WIN32)
int Descriptor(FILE* file) { return _fileno(file); }
int Duplicate(int descriptor) { return _dup(descriptor); }
int DuplicateOnto(int descriptor, int onto) { return _dup2(descriptor, onto); }
int CloseDescriptor(int descriptor) { return _close(descriptor); }
long SizeOf(int descriptor)
{
    struct _stat64 info = {};
    (void)_fstat64(descriptor, &info);
    return static_cast<long>(info.st_size);
}
#else
int Descriptor(FILE* file) { return fileno(file); }
int Duplicate(int descriptor) { return dup(descriptor); }
int DuplicateOnto(int descriptor, int onto) { return dup2(descriptor, onto); }
int CloseDescriptor(int descriptor) { return close(descriptor); }
long SizeOf(int descriptor)
{
    struct stat info = {};
    (void)fstat(descriptor, &info);
    return static_cast<long>(info.st_size);
}
#endif

FILE* TemporaryFile()
{
#if defined(_MSC_VER)
    FILE* file = nullptr;
    return tmpfile_s(&file) == 0 ? file : nullptr;
#else
    return std::tmpfile();
#endif
}

// The fake's own books (the log, the handles and connections, the round
// trips' counts, the process clock, the events' table, the threads' list)
// are kept under locks that stand for nothing the platform does: on Windows
// two threads that each called the manager, read a clock or named a handle
// are not ordered by it. Under ThreadSanitizer a lock taken on every call
// would order the plugin's threads all the same, and hide a race between a
// worker that writes a record, then calls, and a thread that calls, then
// reads the record. There the books' locks order nothing, and what they
// guard is the fake's and goes unchecked; whatever the plugin's memory is
// ordered by on the platform is said to ThreadSanitizer itself: a SetEvent
// before the wait that sees it (Released, Acquired), a thread's start
// after CreateThread and its end before it is joined (std::thread's own).
#if defined(BRINDLEPOST_UNORDERED_BOOKS)
void OpenBooks()
{
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}
void CloseBooks()
{
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}
void Released(void* object)
{
    __tsan_release(object);
}
void Acquired(void* object)
{
    __tsan_acquire(object);
}
#else
void OpenBooks() {}
void CloseBooks() {}
void Released(void* /*object*/) {}
void Acquired(void* /*object*/) {}
#endif

// A lock of the books, held for a scope as std::lock_guard holds one; what
// happens meanwhile is bookkeeping, never a write into the caller's memory.
class BookLock
{
public:
    explicit BookLock(std::mutex& mutex) : held(mutex, std::defer_lock)
    {
        OpenBooks();
        held.lock();
    }
    ~BookLock()
    {
        held.unlock();
        CloseBooks();
    }
    BookLock(const BookLock&) = delete;
    BookLock(BookLock&&) = delete;
    BookLock& operator=(const BookLock&) = delete;
    BookLock& operator=(BookLock&&) = delete;

    // For a condition variable to wait on.
    std::unique_lock<std::mutex> held;
};

FakeScript TheScript;
std::vector<std::string> TheCalls;
// Each thread's own, as the platform's is.
thread_local DWORD LastError = 0;

FILE* CaptureFile = nullptr;
int SavedStdout = -1;

// Two reads of the performance counter order nothing either.
std::atomic<long long> Counter{0};
#if defined(BRINDLEPOST_UNORDERED_BOOKS)
constexpr std::memory_order CounterOrder = std::memory_order_relaxed;
#else
constexpr std::memory_order CounterOrder = std::memory_order_seq_cst;
#endif

// One OpenSCManager's connection to the computer. A round trip holds its
// lock for the whole call, as a synchronous RPC holds its binding.
struct Connection
{
    std::mutex lock;
};

enum class HandleKind
{
    Manager,
    NarrowService, // the 8-bit side's one service
    WideService,
};

// What a handle the fake handed out stands for: the connection that opened
// it and the rights it was opened with, its own, so that two threads that
// open the same service with different rights keep theirs.
struct HandleRecord
{
    HandleKind kind = HandleKind::Manager;
    Connection* connection = nullptr;
    DWORD access = 0;
    std::size_t number = 0; // a manager's connection, from 1; a wide service's index
};

// Handles are addresses of distinct tokens, as the platform's are opaque
// pointers; a record per token says what it stands for.
constexpr std::size_t MostHandles = std::size_t{1} << 17;
char HandleTokens[MostHandles];
std::mutex HandlesLock;
std::deque<HandleRecord> Handles;
std::deque<Connection> Connections;

// The process handles OpenProcess handed out: a token each, and the
// process and rights it stands for.
struct OpenedProcess
{
    DWORD id;
    DWORD access;
};
constexpr std::size_t MostProcessHandles = std::size_t{1} << 14;
char ProcessHandleTokens[MostProcessHandles];
std::mutex ProcessHandlesLock;
std::vector<OpenedProcess> OpenedProcesses;

// The round trips served now, the most at once, and those waiting for
// their connection.
std::mutex TripsLock;
std::size_t InFlight = 0;
std::size_t MostInFlight = 0;
std::size_t Waiting = 0;

// The process's end (TerminateProcess) and the waits on it: declared here,
// as a round trip's delay ends early once the process has ended.
std::mutex ProcessLock;
std::condition_variable ProcessChanged;
bool ProcessEnded = false;

// A new handle for the record, or null once the fake has no token left.
SC_HANDLE NewHandle(const HandleRecord& record)
{
    const BookLock lock(HandlesLock);
    if (Handles.size() == MostHandles) {
        LastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    Handles.push_back(record);
    return reinterpret_cast<SC_HANDLE>(&HandleTokens[Handles.size() - 1]);
}

// A new connection and its manager handle.
SC_HANDLE NewManager(DWORD access)
{
    Connection* connection = nullptr;
    std::size_t number = 0;
    {
        const BookLock lock(HandlesLock);
        connection = &Connections.emplace_back();
        number = Connections.size();
    }
    return NewHandle(HandleRecord{HandleKind::Manager, connection, access, number});
}

// What the handle stands for, if the fake handed it out.
// cppcheck-suppress constParameter ; SC_HANDLE is the platform's own pointer type
bool Lookup(SC_HANDLE handle, HandleRecord& record)
{
    const auto* token = reinterpret_cast<const char*>(handle);
    const BookLock lock(HandlesLock);
    if (token < HandleTokens || token >= HandleTokens + Handles.size()) {
        return false;
    }
    record = Handles[static_cast<std::size_t>(token - HandleTokens)];
    return true;
}

std::string HandleName(SC_HANDLE handle)
{
    if (handle == nullptr) {
        return "null";
    }
    HandleRecord record;
    if (!Lookup(handle, record)) {
        return "unknown handle";
    }
    switch (record.kind) {
    case HandleKind::Manager:
        return record.number == 1 ? "manager" : "manager " + std::to_string(record.number);
    case HandleKind::NarrowService:
        return "service";
    case HandleKind::WideService:
        return "service " + std::to_string(record.number);
    }
    return "unknown handle";
}

// The wide side's service behind a record.
FakeService* WideService(const HandleRecord& record)
{
    return record.kind == HandleKind::WideService && record.number < TheScript.services.size()
               ? &TheScript.services[record.number]
               : nullptr;
}

// UTF-16 as the log shows it: ASCII as it is, anything else as \uXXXX.
std::string Logged(LPCWSTR text)
{
    if (text == nullptr) {
        return "null";
    }
    std::string shown = "\"";
    for (; *text != 0; ++text) {
        const auto unit = static_cast<unsigned>(*text);
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04X", unit);
            shown += escaped;
        }
    }
    return shown + "\"";
}

#if !defined(_WIN32)
// The native stand-in for the system's upper-case table: the C library's
// towupper under its built-in UTF-8 locale, one UTF-16 unit at a time as the
// platform's table goes (surrogates map to themselves). It differs from
// Windows' and Wine's tables in places (ı, ς), which is why no test hard-codes
// what any case means; the Windows build of the fake calls the platform.
// Made at start-up rather than at the first call, whose guard would order
// every later caller after the first.
const locale_t Utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));

WCHAR UpperUnit(WCHAR unit)
{
    if (Utf8 == static_cast<locale_t>(nullptr)) {
        (void)std::fprintf(stderr, "the fake needs the C.UTF-8 locale for towupper\n");
        std::abort();
    }
    const auto value = static_cast<wint_t>(unit);
    if (value >= 0xD800 && value <= 0xDFFF) {
        return unit;
    }
    const wint_t upper = towupper_l(value, Utf8);
    return upper <= 0xFFFF ? static_cast<WCHAR>(upper) : unit;
}
#endif

// The manager compares names without regard to case, by the platform's rule.
bool SameName(const FakeText& name, LPCWSTR text)
{
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    return ServiceControl::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), text,
                                                static_cast<int>(units), TRUE) == CSTR_EQUAL;
}

std::string Quoted(const char* text)
{
    return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

long CapturedBytes()
{
    if (CaptureFile == nullptr) {
        return 0;
    }
    (void)std::fflush(stdout);
    return SizeOf(Descriptor(CaptureFile));
}

// The plugin's threads log too; a hook may block, so it is called unlocked.
std::mutex CallsLock;

void Log(const std::string& call)
{
    {
        const BookLock lock(CallsLock);
        TheCalls.push_back(call + " @" + std::to_string(CapturedBytes()));
    }
    if (TheScript.onCall) {
        TheScript.onCall(call);
    }
}

// Scripted failure: the result says so and the last error holds the code.
bool Fails(const FakeOutcome& outcome)
{
    if (outcome.fails) {
        LastError = outcome.error;
    }
    return outcome.fails;
}

// The script's delay, cut short once the process has ended.
void Delay()
{
    const auto milliseconds = static_cast<std::chrono::milliseconds::rep>(TheScript.callDelayMilliseconds);
    if (milliseconds == 0) {
        return;
    }
    BookLock lock(ProcessLock);
    (void)ProcessChanged.wait_for(lock.held, std::chrono::milliseconds(milliseconds),
                                  [] { return ProcessEnded; });
}

// One round trip to the computer: it waits for its connection (OpenSCManager
// has none yet: it makes one), is served alone on it, logged once served,
// and takes the script's delay; the connection is free again once the call
// has answered.
class RoundTrip
{
public:
    RoundTrip(Connection* connection, const std::string& call)
    {
        if (connection != nullptr) {
            {
                const BookLock lock(TripsLock);
                ++Waiting;
            }
            // Held for the whole call, though outside the books: the
            // platform orders no two callers of one handle.
            OpenBooks();
            connection->lock.lock();
            CloseBooks();
            held = &connection->lock;
            const BookLock lock(TripsLock);
            --Waiting;
        }
        {
            const BookLock lock(TripsLock);
            MostInFlight = std::max(MostInFlight, ++InFlight);
        }
        Log(call);
        Delay();
    }
    ~RoundTrip()
    {
        {
            const BookLock lock(TripsLock);
            --InFlight;
        }
        if (held != nullptr) {
            OpenBooks();
            held->unlock();
            CloseBooks();
        }
    }
    RoundTrip(const RoundTrip&) = delete;
    RoundTrip(RoundTrip&&) = delete;
    RoundTrip& operator=(const RoundTrip&) = delete;
    RoundTrip& operator=(RoundTrip&&) = delete;

private:
    std::mutex* held = nullptr;
};

// The round trip of a call on a handle, into `trip`. A handle the fake did
// not hand out is refused with ERROR_INVALID_HANDLE before any round trip,
// as the platform's client side refuses it; logged all the same.
bool Begin(std::optional<RoundTrip>& trip, SC_HANDLE handle, HandleRecord& record,
           const std::string& call)
{
    if (!Lookup(handle, record)) {
        Log(call);
        LastError = ERROR_INVALID_HANDLE;
        return false;
    }
    trip.emplace(record.connection, call);
    return true;
}

} // namespace

void ResetFake()
{
    TheScript = FakeScript{};
    TheScript.keyName = "Spooler";
    TheScript.currentState = SERVICE_RUNNING;
    TheScript.localTime = SYSTEMTIME{2000, 5, 4, 4, 9, 3, 7, 250};
    {
        const BookLock lock(CallsLock);
        TheCalls.clear();
    }
    LastError = 0;
    Counter = 0;
    {
        const BookLock lock(HandlesLock);
        Handles.clear();
        Connections.clear();
    }
    {
        const BookLock lock(ProcessHandlesLock);
        OpenedProcesses.clear();
    }
    {
        const BookLock lock(TripsLock);
        InFlight = 0;
        MostInFlight = 0;
        Waiting = 0;
    }
    const BookLock lock(ProcessLock);
    ProcessEnded = false;
}

std::size_t FakeConnections()
{
    const BookLock lock(HandlesLock);
    return Connections.size();
}

std::size_t FakeMostConcurrentCalls()
{
    const BookLock lock(TripsLock);
    return MostInFlight;
}

std::size_t FakeCallsWaiting()
{
    const BookLock lock(TripsLock);
    return Waiting;
}

std::vector<std::string> CallsSoFar()
{
    const BookLock lock(CallsLock);
    return TheCalls;
}

FakeText Wide(const std::string& ascii)
{
    FakeText wide;
    for (const char c : ascii) {
        wide += static_cast<WCHAR>(static_cast<unsigned char>(c));
    }
    return wide;
}

FakeService Service(const std::string& key, const std::string& display, DWORD state,
                    DWORD startType)
{
    FakeService service;
    service.key = Wide(key);
    service.display = Wide(display);
    service.state = state;
    service.startType = startType;
    return service;
}

FakeScript& Script()
{
    return TheScript;
}

const std::vector<std::string>& Calls()
{
    return TheCalls;
}

void BeginCapture()
{
    (void)std::fflush(stdout);
    CaptureFile = TemporaryFile();
    SavedStdout = Duplicate(Descriptor(stdout));
    (void)DuplicateOnto(Descriptor(CaptureFile), Descriptor(stdout));
#if defined(_WIN32)
    (void)_setmode(Descriptor(stdout), _O_BINARY);
#endif
}

std::string EndCapture()
{
    (void)std::fflush(stdout);
    (void)DuplicateOnto(SavedStdout, Descriptor(stdout));
    (void)CloseDescriptor(SavedStdout);
    std::string bytes;
    std::rewind(CaptureFile);
    char chunk[4096];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, CaptureFile)) > 0) {
        bytes.append(chunk, count);
    }
    (void)std::fclose(CaptureFile);
    CaptureFile = nullptr;
    return bytes;
}

SC_HANDLE ServiceControl::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    const RoundTrip trip(nullptr, "OpenSCManagerA(" + Quoted(lpMachineName) + ", " +
                                      Quoted(lpDatabaseName) + ", " +
                                      std::to_string(dwDesiredAccess) + ")");
    return Fails(TheScript.openManager) ? nullptr : NewManager(dwDesiredAccess);
}

BOOL ServiceControl::GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName,
                                        LPSTR lpServiceName, LPDWORD lpcchBuffer)
{
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "GetServiceKeyNameA(" + HandleName(hSCManager) + ", " + Quoted(lpDisplayName) +
                   ", " + std::to_string(*lpcchBuffer) + ")")) {
        return 0;
    }
    if (Fails(TheScript.resolveKeyName)) {
        return 0;
    }
    // As the platform does: a key name that does not fit with its NUL fails
    // with ERROR_INSUFFICIENT_BUFFER and reports the length needed.
    const auto needed = static_cast<DWORD>(TheScript.keyName.size());
    if (needed + 1 > *lpcchBuffer) {
        *lpcchBuffer = needed;
        LastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(lpServiceName, TheScript.keyName.c_str(), needed + 1);
    *lpcchBuffer = needed;
    return 1;
}

SC_HANDLE ServiceControl::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "OpenServiceA(" + HandleName(hSCManager) + ", " + Quoted(lpServiceName) + ", " +
                   std::to_string(dwDesiredAccess) + ")")) {
        return nullptr;
    }
    if (manager.kind != HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return Fails(TheScript.openService)
               ? nullptr
               : NewHandle(HandleRecord{HandleKind::NarrowService, manager.connection,
                                        dwDesiredAccess, 0});
}

BOOL ServiceControl::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    std::optional<RoundTrip> trip;
    HandleRecord record;
    if (!Begin(trip, hService, record, "QueryServiceStatus(" + HandleName(hService) + ")")) {
        return 0;
    }
    if (record.kind == HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (FakeService* service = WideService(record)) {
        if (Fails(service->query)) {
            return 0;
        }
        if ((record.access & SERVICE_QUERY_STATUS) == 0) {
            LastError = ERROR_ACCESS_DENIED;
            return 0;
        }
        *lpServiceStatus = SERVICE_STATUS{};
        lpServiceStatus->dwServiceType = service->type;
        lpServiceStatus->dwCurrentState = service->state;
        lpServiceStatus->dwWin32ExitCode = service->exitCode;
        lpServiceStatus->dwServiceSpecificExitCode = service->specificExitCode;
        return 1;
    }
    if (Fails(TheScript.queryStatus)) {
        return 0;
    }
    *lpServiceStatus = SERVICE_STATUS{};
    lpServiceStatus->dwServiceType = 0x10;
    lpServiceStatus->dwCurrentState = TheScript.currentState;
    return 1;
}

namespace
{

// A service's process, as the manager gives it: none once stopped.
DWORD ProcessIdOf(const FakeService& service)
{
    return service.state == SERVICE_STOPPED ? 0 : service.processId;
}

} // namespace

BOOL ServiceControl::QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel,
                                          LPBYTE lpBuffer, DWORD cbBufSize,
                                          LPDWORD pcbBytesNeeded)
{
    std::optional<RoundTrip> trip;
    HandleRecord record;
    if (!Begin(trip, hService, record,
               "QueryServiceStatusEx(" + HandleName(hService) + ", " +
                   std::to_string(static_cast<int>(InfoLevel)) + ")")) {
        return 0;
    }
    FakeService* service = WideService(record);
    if (service == nullptr) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (InfoLevel != SC_STATUS_PROCESS_INFO) {
        LastError = ERROR_INVALID_LEVEL;
        return 0;
    }
    *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) {
        LastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    if (Fails(service->query)) {
        return 0;
    }
    if ((record.access & SERVICE_QUERY_STATUS) == 0) {
        LastError = ERROR_ACCESS_DENIED;
        return 0;
    }
    SERVICE_STATUS_PROCESS status = {};
    status.dwServiceType = service->type;
    status.dwCurrentState = service->state;
    status.dwWin32ExitCode = service->exitCode;
    status.dwServiceSpecificExitCode = service->specificExitCode;
    status.dwProcessId = ProcessIdOf(*service);
    std::memcpy(lpBuffer, &status, sizeof status);
    return 1;
}

BOOL ServiceControl::CloseServiceHandle(SC_HANDLE hSCObject)
{
    std::optional<RoundTrip> trip;
    HandleRecord record;
    if (!Begin(trip, hSCObject, record, "CloseServiceHandle(" + HandleName(hSCObject) + ")")) {
        return 0;
    }
    LastError = FakeCloseLastError;
    return 1;
}

DWORD ServiceControl::GetLastError()
{
    Log("GetLastError");
    return LastError;
}

void LocalClock::GetLocalTime(LPSYSTEMTIME localTime)
{
    Log("GetLocalTime");
    *localTime = TheScript.localTime;
}

SC_HANDLE ServiceControl::OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    const RoundTrip trip(nullptr, "OpenSCManagerW(" + Logged(lpMachineName) + ", " +
                                      Logged(lpDatabaseName) + ", " +
                                      std::to_string(dwDesiredAccess) + ")");
    if (Fails(TheScript.openManagerW)) {
        return nullptr;
    }
    return NewManager(dwDesiredAccess);
}

BOOL ServiceControl::GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName,
                                        LPWSTR lpServiceName, LPDWORD lpcchBuffer)
{
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "GetServiceKeyNameW(" + HandleName(hSCManager) + ", " + Logged(lpDisplayName) +
                   ", " + std::to_string(*lpcchBuffer) + ")")) {
        return 0;
    }
    if (manager.kind != HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (Fails(TheScript.findName)) {
        return 0;
    }
    for (const FakeService& service : TheScript.services) {
        if (service.noDisplayName || !SameName(service.display, lpDisplayName)) {
            continue;
        }
        const auto needed = static_cast<DWORD>(service.key.size());
        if (needed + 1 > *lpcchBuffer) {
            *lpcchBuffer = needed;
            LastError = ERROR_INSUFFICIENT_BUFFER;
            return 0;
        }
        std::copy(service.key.begin(), service.key.end(), lpServiceName);
        lpServiceName[needed] = 0;
        *lpcchBuffer = needed;
        return 1;
    }
    LastError = ERROR_SERVICE_DOES_NOT_EXIST;
    return 0;
}

BOOL ServiceControl::GetServiceDisplayNameW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                            LPWSTR lpDisplayName, LPDWORD lpcchBuffer)
{
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "GetServiceDisplayNameW(" + HandleName(hSCManager) + ", " + Logged(lpServiceName) +
                   ", " + std::to_string(*lpcchBuffer) + ")")) {
        return 0;
    }
    if (manager.kind != HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    for (const FakeService& service : TheScript.services) {
        if (!SameName(service.key, lpServiceName)) {
            continue;
        }
        const FakeText display = service.noDisplayName ? FakeText() : service.display;
        const auto needed = static_cast<DWORD>(display.size());
        if (needed + 1 > *lpcchBuffer) {
            *lpcchBuffer = needed;
            LastError = ERROR_INSUFFICIENT_BUFFER;
            return 0;
        }
        std::copy(display.begin(), display.end(), lpDisplayName);
        lpDisplayName[needed] = 0;
        *lpcchBuffer = needed;
        return 1;
    }
    LastError = ERROR_SERVICE_DOES_NOT_EXIST;
    return 0;
}

SC_HANDLE ServiceControl::OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "OpenServiceW(" + HandleName(hSCManager) + ", " + Logged(lpServiceName) + ", " +
                   std::to_string(dwDesiredAccess) + ")")) {
        return nullptr;
    }
    if (manager.kind != HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The manager refuses a name no key can have.
    for (const WCHAR* c = lpServiceName; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') {
            LastError = ERROR_INVALID_NAME;
            return nullptr;
        }
    }
    for (std::size_t i = 0; i < TheScript.services.size(); ++i) {
        const FakeService& service = TheScript.services[i];
        if (!SameName(service.key, lpServiceName)) {
            continue;
        }
        if (Fails(service.open)) {
            return nullptr;
        }
        // The service's security descriptor grants the caller none of these.
        if ((dwDesiredAccess & service.deniedAccess) != 0) {
            LastError = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        return NewHandle(
            HandleRecord{HandleKind::WideService, manager.connection, dwDesiredAccess, i});
    }
    LastError = ERROR_SERVICE_DOES_NOT_EXIST;
    return nullptr;
}

BOOL ServiceControl::QueryServiceConfigW(SC_HANDLE hService,
                                         LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    std::optional<RoundTrip> trip;
    HandleRecord record;
    if (!Begin(trip, hService, record, "QueryServiceConfigW(" + HandleName(hService) + ")")) {
        return 0;
    }
    const FakeService* service = WideService(record);
    if (service == nullptr) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (Fails(service->config)) {
        return 0;
    }
    if ((record.access & SERVICE_QUERY_CONFIG) == 0) {
        LastError = ERROR_ACCESS_DENIED;
        return 0;
    }
    // As Wine 8 lays it out: the record, then the binary path, the load order
    // group, the dependencies (one NUL for none), the account and the
    // display name ("" for a service registered without one), and the size
    // of all of it when it does not fit. No account is a null pointer.
    const FakeText display = service->noDisplayName ? FakeText() : service->display;
    const FakeText* strings[] = {&service->binaryPath, nullptr, nullptr,
                                 service->noAccount ? nullptr : &service->account, &display};
    std::size_t needed = sizeof(QUERY_SERVICE_CONFIGW);
    for (const FakeText* text : strings) {
        needed += ((text == nullptr ? 0 : text->size()) + 1) * sizeof(WCHAR);
    }
    *pcbBytesNeeded = static_cast<DWORD>(needed);
    if (cbBufSize < needed) {
        LastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    *lpServiceConfig = QUERY_SERVICE_CONFIGW{};
    lpServiceConfig->dwServiceType = service->type;
    lpServiceConfig->dwStartType = service->startType;
    auto* at = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(lpServiceConfig) +
                                        sizeof(QUERY_SERVICE_CONFIGW));
    LPWSTR* fields[] = {&lpServiceConfig->lpBinaryPathName, &lpServiceConfig->lpLoadOrderGroup,
                        &lpServiceConfig->lpDependencies, &lpServiceConfig->lpServiceStartName,
                        &lpServiceConfig->lpDisplayName};
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        *fields[i] = at;
        if (strings[i] != nullptr) {
            at = std::copy(strings[i]->begin(), strings[i]->end(), at);
        }
        *at++ = 0;
    }
    if (service->noAccount) {
        lpServiceConfig->lpServiceStartName = nullptr;
    }
    return 1;
}

BOOL ServiceControl::QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer,
                                          DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    std::optional<RoundTrip> trip;
    HandleRecord record;
    if (!Begin(trip, hService, record,
               "QueryServiceConfig2W(" + HandleName(hService) + ", " + std::to_string(dwInfoLevel) +
                   ")")) {
        return 0;
    }
    const FakeService* service = WideService(record);
    if (service == nullptr) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (Fails(service->config2)) {
        return 0;
    }
    if ((record.access & SERVICE_QUERY_CONFIG) == 0) {
        LastError = ERROR_ACCESS_DENIED;
        return 0;
    }
    if (TheScript.config2Unknown ||
        (dwInfoLevel != SERVICE_CONFIG_TRIGGER_INFO &&
         dwInfoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO)) {
        LastError = ERROR_INVALID_LEVEL;
        return 0;
    }
    // SERVICE_TRIGGER_INFO is a count and two pointers, then its records.
    const DWORD size =
        dwInfoLevel == SERVICE_CONFIG_TRIGGER_INFO
            ? static_cast<DWORD>(3 * sizeof(void*)) + (service->triggers ? service->triggerBytes : 0)
            : static_cast<DWORD>(sizeof(BOOL));
    *pcbBytesNeeded = size;
    if (cbBufSize < size) {
        LastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memset(lpBuffer, 0, size);
    const DWORD word =
        dwInfoLevel == SERVICE_CONFIG_TRIGGER_INFO ? (service->triggers ? 1 : 0) : (service->delayed ? 1 : 0);
    std::memcpy(lpBuffer, &word, sizeof word);
    return 1;
}

namespace
{

// Windows returns at most this much of the list a call.
constexpr std::size_t WindowsListBytes = std::size_t{256} * 1024;

std::size_t ListedBytes(const FakeService& service)
{
    const std::size_t displayUnits = service.noDisplayName ? 0 : service.display.size() + 1;
    return sizeof(ENUM_SERVICE_STATUS_PROCESSW) +
           (service.key.size() + 1 + displayUnits) * sizeof(WCHAR);
}

} // namespace

// As the platform lays the list out: the records first, then their names
// from the end of the buffer down.
BOOL ServiceControl::EnumServicesStatusExW(SC_HANDLE hSCManager, SC_ENUM_TYPE InfoLevel,
                                           DWORD dwServiceType, DWORD dwServiceState,
                                           LPBYTE lpServices, DWORD cbBufSize,
                                           LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned,
                                           LPDWORD lpResumeHandle, LPCWSTR pszGroupName)
{
    *lpServicesReturned = 0;
    *pcbBytesNeeded = 0;
    std::optional<RoundTrip> trip;
    HandleRecord manager;
    if (!Begin(trip, hSCManager, manager,
               "EnumServicesStatusExW(" + HandleName(hSCManager) + ", " +
                   std::to_string(InfoLevel) + ", " + std::to_string(dwServiceType) + ", " +
                   std::to_string(dwServiceState) + ", " + std::to_string(*lpResumeHandle) +
                   ", " + Logged(pszGroupName) + ")")) {
        return 0;
    }
    if (manager.kind != HandleKind::Manager) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (Fails(TheScript.enumerate)) {
        return 0;
    }
    if ((manager.access & SC_MANAGER_ENUMERATE_SERVICE) == 0) {
        LastError = ERROR_ACCESS_DENIED;
        return 0;
    }
    // Wine 8 lists all or nothing from the first service, whatever the
    // resume handle; Windows what fits of 256 KB at most, from the handle on.
    const bool whole = TheScript.listing == FakeListing::AllOrNothing;
    const DWORD first = whole ? 0 : *lpResumeHandle;
    std::size_t wanted = 0;
    for (DWORD at = first; at < TheScript.services.size(); ++at) {
        if ((TheScript.services[at].type & dwServiceType) != 0) {
            wanted += ListedBytes(TheScript.services[at]);
        }
    }
    if (whole && wanted > cbBufSize) {
        *pcbBytesNeeded = static_cast<DWORD>(wanted);
        LastError = ERROR_MORE_DATA;
        return 0;
    }
    auto* records = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(lpServices);
    std::size_t top = whole ? cbBufSize : std::min<std::size_t>(cbBufSize, WindowsListBytes);
    std::size_t given = 0;
    DWORD at = first;
    DWORD returned = 0;
    for (; at < TheScript.services.size(); ++at) {
        const FakeService& service = TheScript.services[at];
        if ((service.type & dwServiceType) == 0) {
            continue;
        }
        const std::size_t displayUnits = service.noDisplayName ? 0 : service.display.size() + 1;
        const std::size_t names = (service.key.size() + 1 + displayUnits) * sizeof(WCHAR);
        const std::size_t bottom = (returned + 1) * sizeof(ENUM_SERVICE_STATUS_PROCESSW);
        if ((TheScript.listedPerCall != 0 && returned == TheScript.listedPerCall) ||
            bottom + names > top) {
            break;
        }
        given += ListedBytes(service);
        top -= names;
        auto* key = reinterpret_cast<WCHAR*>(lpServices + top);
        std::copy(service.key.begin(), service.key.end(), key);
        key[service.key.size()] = 0;
        WCHAR* display = nullptr;
        if (!service.noDisplayName) {
            display = key + service.key.size() + 1;
            std::copy(service.display.begin(), service.display.end(), display);
            display[service.display.size()] = 0;
        }
        ENUM_SERVICE_STATUS_PROCESSW& record = records[returned++];
        record = ENUM_SERVICE_STATUS_PROCESSW{};
        record.lpServiceName = key;
        record.lpDisplayName = display;
        record.ServiceStatusProcess.dwServiceType = service.type;
        record.ServiceStatusProcess.dwCurrentState = service.state;
        record.ServiceStatusProcess.dwWin32ExitCode = service.exitCode;
        record.ServiceStatusProcess.dwServiceSpecificExitCode = service.specificExitCode;
        record.ServiceStatusProcess.dwProcessId = ProcessIdOf(service);
    }
    *lpServicesReturned = returned;
    if (whole) {
        return 1;
    }
    if (at < TheScript.services.size()) {
        // What the rest needs; a stuck handle stays where it was.
        if (TheScript.listing == FakeListing::Partial) {
            *lpResumeHandle = at;
        }
        *pcbBytesNeeded = static_cast<DWORD>(wanted - given);
        LastError = ERROR_MORE_DATA;
        return 0;
    }
    *lpResumeHandle = 0;
    return 1;
}

DWORD ServiceControl::FormatMessageW(DWORD dwFlags, const void* /*lpSource*/, DWORD dwMessageId,
                                     DWORD /*dwLanguageId*/, LPWSTR lpBuffer, DWORD nSize,
                                     void* /*Arguments*/)
{
    Log("FormatMessageW(" + std::to_string(dwFlags) + ", " + std::to_string(dwMessageId) + ")");
    const auto found = TheScript.messages.find(dwMessageId);
    if (found == TheScript.messages.end() || found->second.size() + 1 > nSize) {
        return 0;
    }
    const FakeText text = Wide(found->second);
    std::copy(text.begin(), text.end(), lpBuffer);
    lpBuffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Not logged: no request of the manager, and made for every character a
// pattern is matched against.
int ServiceControl::CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                                         int cchCount2, BOOL bIgnoreCase)
{
#if defined(_WIN32)
    return ::CompareStringOrdinal(lpString1, cchCount1, lpString2, cchCount2, bIgnoreCase);
#else
    for (int at = 0; at < cchCount1 && at < cchCount2; ++at) {
        const WCHAR first = bIgnoreCase != 0 ? UpperUnit(lpString1[at]) : lpString1[at];
        const WCHAR second = bIgnoreCase != 0 ? UpperUnit(lpString2[at]) : lpString2[at];
        if (first != second) {
            return first < second ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
    }
    return cchCount1 == cchCount2 ? CSTR_EQUAL
                                  : cchCount1 < cchCount2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
#endif
}

// As Wine 8 and Windows: a name that does not fit is ERROR_MORE_DATA with
// the units it needs, its NUL counted.
BOOL ServiceControl::GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer,
                                        LPDWORD nSize)
{
    Log("GetComputerNameExW(" + std::to_string(static_cast<int>(NameType)) + ")");
    FakeText name;
    switch (NameType) {
    case ComputerNameNetBIOS:
        name = Wide(TheScript.computerName);
        break;
    case ComputerNameDnsHostname:
        name = TheScript.dnsHostName;
        break;
    case ComputerNameDnsFullyQualified:
        name = TheScript.dnsFullyQualifiedName;
        break;
    default:
        LastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (name.size() + 1 > *nSize) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        LastError = ERROR_MORE_DATA;
        return 0;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = static_cast<DWORD>(name.size());
    return 1;
}

ULONGLONG ServiceControl::GetTickCount64()
{
    Log("GetTickCount64");
    return TheScript.uptimeMilliseconds;
}

void ServiceControl::GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    Log("GetSystemTimeAsFileTime");
    lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(TheScript.systemTime);
    lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(TheScript.systemTime >> 32);
}

// Not logged: read at the start and the end of every check, they would
// only crowd the call lists.
BOOL ServiceControl::QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    lpPerformanceCount->QuadPart =
        Counter.fetch_add(TheScript.counterStep, CounterOrder) + TheScript.counterStep;
    return 1;
}

BOOL ServiceControl::QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    lpFrequency->QuadPart = 1000000;
    return 1;
}

// --- The plugin's process.

namespace
{

ULONGLONG ProcessClock = 0;
long long ExitCode = -1;

// The handles the fake hands out: events and threads, each a token.
// Enough for a pool of workers, each with an event of its own, and more.
constexpr std::size_t MostEvents = 64;
char EventTokens[MostEvents];
bool EventSet[MostEvents];
bool EventOpen[MostEvents];
std::size_t EventCount = 0;
constexpr std::size_t MostThreads = 64;
char ThreadTokens[MostThreads];
// Started from any thread, the plugin's workers too.
std::mutex ThreadsLock;
std::vector<std::thread> Threads;
std::size_t ThreadCount = 0;
char ProcessToken;

// A wait is measured from the waiting thread's last read of the clock, as
// if no time passed between that read and the wait: a clock moved by a
// frozen call in between then ends the wait where it would end for real.
thread_local bool ReadClock = false;
thread_local ULONGLONG LastRead = 0;

const FakeText DefaultCommandLine = Wide("check_brindlepost.exe");
FakeText CommandLine = DefaultCommandLine;

std::string Frozen;
bool Thawed = false;
bool Inside = false;

// The event behind a handle, or MostEvents.
std::size_t EventOf(HANDLE handle)
{
    const auto* token = static_cast<const char*>(handle);
    if (token < EventTokens || token >= EventTokens + EventCount) {
        return MostEvents;
    }
    return static_cast<std::size_t>(token - EventTokens);
}

// Whether the handle is one of the event tokens, handed out or not.
bool EventToken(HANDLE handle)
{
    const auto* token = static_cast<const char*>(handle);
    return token >= EventTokens && token < EventTokens + MostEvents;
}

// EventOf for a caller that does not hold ProcessLock: another thread may be
// making an event meanwhile.
std::size_t LockedEventOf(HANDLE handle)
{
    const BookLock lock(ProcessLock);
    return EventOf(handle);
}

// What a handle OpenProcess handed out stands for; an id of 0 (no process
// has it) for any other handle.
OpenedProcess OpenedOf(HANDLE handle)
{
    const BookLock lock(ProcessHandlesLock);
    const auto* token = static_cast<const char*>(handle);
    if (token < ProcessHandleTokens || token >= ProcessHandleTokens + OpenedProcesses.size()) {
        return OpenedProcess{0, 0};
    }
    return OpenedProcesses[static_cast<std::size_t>(token - ProcessHandleTokens)];
}

std::string ProcessHandleName(HANDLE handle)
{
    const std::size_t event = LockedEventOf(handle);
    if (event != MostEvents) {
        return "event " + std::to_string(event);
    }
    const auto* token = static_cast<const char*>(handle);
    if (token >= ThreadTokens && token < ThreadTokens + MostThreads) {
        return "thread " + std::to_string(token - ThreadTokens);
    }
    const OpenedProcess opened = OpenedOf(handle);
    if (opened.id != 0) {
        return "process " + std::to_string(opened.id);
    }
    return handle == &ProcessToken ? "process" : "unknown handle";
}

} // namespace

void AdvanceFakeClock(ULONGLONG milliseconds)
{
    const BookLock lock(ProcessLock);
    ProcessClock += milliseconds;
    ProcessChanged.notify_all();
}

void FreezeInside(const std::string& call, ULONGLONG milliseconds)
{
    {
        const BookLock lock(ProcessLock);
        Frozen = call;
        Thawed = false;
        Inside = false;
    }
    TheScript.onCall = [milliseconds](const std::string& made) {
        BookLock lock(ProcessLock);
        if (made != Frozen || Thawed) {
            return;
        }
        Inside = true;
        ProcessClock += milliseconds;
        ProcessChanged.notify_all();
        ProcessChanged.wait(lock.held, [] { return Thawed; });
        Inside = false;
    };
}

void ThawFake()
{
    const BookLock lock(ProcessLock);
    Thawed = true;
    ProcessChanged.notify_all();
}

bool FakeFrozen()
{
    const BookLock lock(ProcessLock);
    return Inside;
}

void JoinFakeThreads()
{
    // A thread being joined may start others: joined in turn.
    for (;;) {
        std::vector<std::thread> started;
        {
            const BookLock lock(ThreadsLock);
            started.swap(Threads);
        }
        if (started.empty()) {
            break;
        }
        // Outside the books: a thread's end is ordered before its join.
        for (std::thread& thread : started) {
            thread.join();
        }
    }
    {
        const BookLock lock(ThreadsLock);
        ThreadCount = 0;
    }
    {
        const BookLock lock(ProcessLock);
        ProcessClock = 0;
        ReadClock = false;
        ExitCode = -1;
        ProcessEnded = false;
        EventCount = 0;
        Frozen.clear();
    }
    CommandLine = DefaultCommandLine;
}

void SetFakeCommandLine(const FakeText& line)
{
    CommandLine = line;
}

LPWSTR ProcessControl::GetCommandLineW()
{
    Log("GetCommandLineW");
    return CommandLine.data();
}

long long FakeExitCode()
{
    const BookLock lock(ProcessLock);
    return ExitCode;
}

HANDLE ProcessControl::CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/,
                                    SIZE_T /*dwStackSize*/, LPTHREAD_START_ROUTINE lpStartAddress,
                                    LPVOID lpParameter, DWORD /*dwCreationFlags*/,
                                    LPDWORD /*lpThreadId*/)
{
    Log("CreateThread");
    std::size_t number = 0;
    {
        const BookLock lock(ThreadsLock);
        if (ThreadCount == MostThreads) {
            LastError = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        number = ThreadCount++;
    }
    // Started outside the books: what this thread wrote before is ordered
    // before the new thread's start, as CreateThread orders it.
    std::thread thread([lpStartAddress, lpParameter] { (void)lpStartAddress(lpParameter); });
    const BookLock lock(ThreadsLock);
    Threads.push_back(std::move(thread));
    return &ThreadTokens[number];
}

HANDLE ProcessControl::CreateEventW(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/,
                                    BOOL /*bManualReset*/, BOOL bInitialState, LPCWSTR /*lpName*/)
{
    Log("CreateEventW");
    const BookLock lock(ProcessLock);
    if (EventCount == MostEvents) {
        LastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    EventSet[EventCount] = bInitialState != 0;
    EventOpen[EventCount] = true;
    return &EventTokens[EventCount++];
}

BOOL ProcessControl::SetEvent(HANDLE hEvent)
{
    Log("SetEvent(" + ProcessHandleName(hEvent) + ")");
    // What this thread wrote before is seen by a wait that sees the event set.
    if (EventToken(hEvent)) {
        Released(hEvent);
    }
    const BookLock lock(ProcessLock);
    const std::size_t event = EventOf(hEvent);
    if (event == MostEvents || !EventOpen[event]) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    EventSet[event] = true;
    ProcessChanged.notify_all();
    return 1;
}

namespace
{

DWORD Waited(HANDLE hHandle, DWORD dwMilliseconds)
{
    BookLock lock(ProcessLock);
    const std::size_t event = EventOf(hHandle);
    if (event == MostEvents || !EventOpen[event]) {
        LastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    if (TheScript.realClock && dwMilliseconds != INFINITE) {
        // As the platform waits: from now, in real time.
        (void)ProcessChanged.wait_for(lock.held, std::chrono::milliseconds(dwMilliseconds),
                                      [&] { return EventSet[event]; });
        return EventSet[event] ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    const ULONGLONG end = (ReadClock ? LastRead : ProcessClock) + dwMilliseconds;
    const auto over = [&] {
        return EventSet[event] || (dwMilliseconds != INFINITE && ProcessClock >= end);
    };
    ProcessChanged.wait(lock.held, over);
    return EventSet[event] ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

} // namespace

// Only a wait that sees its event set is ordered after the SetEvent; one
// that times out is ordered after nothing.
DWORD ProcessControl::WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    Log("WaitForSingleObject(" + ProcessHandleName(hHandle) + ", " +
        (dwMilliseconds == INFINITE ? std::string("INFINITE") : std::to_string(dwMilliseconds)) +
        ")");
    const DWORD waited = Waited(hHandle, dwMilliseconds);
    if (waited == WAIT_OBJECT_0) {
        Acquired(hHandle);
    }
    return waited;
}

BOOL ProcessControl::CloseHandle(HANDLE hObject)
{
    Log("CloseHandle(" + ProcessHandleName(hObject) + ")");
    const BookLock lock(ProcessLock);
    const std::size_t event = EventOf(hObject);
    if (event != MostEvents) {
        EventOpen[event] = false;
    }
    return 1;
}

// Not logged: the plugin reads it before every wait.
ULONGLONG ProcessControl::GetTickCount64()
{
    if (TheScript.realClock) {
        return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    }
    const BookLock lock(ProcessLock);
    ReadClock = true;
    LastRead = ProcessClock;
    return ProcessClock;
}

HANDLE ProcessControl::GetCurrentProcess()
{
    return &ProcessToken;
}

// The process goes on, so that the test can look at what it did.
BOOL ProcessControl::TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    Log("TerminateProcess(" + ProcessHandleName(hProcess) + ", " + std::to_string(uExitCode) + ")");
    const BookLock lock(ProcessLock);
    ExitCode = uExitCode;
    // The delays of the calls still in flight end with the process.
    ProcessEnded = true;
    ProcessChanged.notify_all();
    return 1;
}

namespace
{
char StdoutToken;
} // namespace

HANDLE ProcessControl::GetStdHandle(DWORD nStdHandle)
{
    return nStdHandle == STD_OUTPUT_HANDLE ? &StdoutToken : nullptr;
}

// Logged before it writes, so that a frozen write has written nothing.
// cppcheck-suppress constParameter ; HANDLE is the platform's own pointer type
BOOL ProcessControl::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED /*lpOverlapped*/)
{
    Log("WriteFile(" + std::string(hFile == &StdoutToken ? "stdout" : "unknown handle") + ", " +
        std::to_string(nNumberOfBytesToWrite) + ")");
    *lpNumberOfBytesWritten = 0;
    if (hFile != &StdoutToken) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    *lpNumberOfBytesWritten = static_cast<DWORD>(
        std::fwrite(lpBuffer, 1, nNumberOfBytesToWrite, stdout));
    (void)std::fflush(stdout);
    return 1;
}

// This computer's processes: local calls, no round trip.
HANDLE ProcessControl::OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    Log("OpenProcess(" + std::to_string(dwDesiredAccess) + ", " + std::to_string(bInheritHandle) +
        ", " + std::to_string(dwProcessId) + ")");
    const auto found = TheScript.processes.find(dwProcessId);
    if (dwProcessId == 0 || found == TheScript.processes.end()) {
        LastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (Fails(found->second.open)) {
        return nullptr;
    }
    if ((dwDesiredAccess & ~found->second.allowed) != 0) {
        LastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const BookLock lock(ProcessHandlesLock);
    if (OpenedProcesses.size() == MostProcessHandles) {
        LastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    OpenedProcesses.push_back(OpenedProcess{dwProcessId, dwDesiredAccess});
    return &ProcessHandleTokens[OpenedProcesses.size() - 1];
}

BOOL ProcessControl::GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime,
                                     LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                                     LPFILETIME lpUserTime)
{
    Log("GetProcessTimes(" + ProcessHandleName(hProcess) + ")");
    const OpenedProcess opened = OpenedOf(hProcess);
    if (opened.id == 0) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    const auto found = TheScript.processes.find(opened.id);
    if (found == TheScript.processes.end()) {
        LastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    const FakeProcess& process = found->second;
    if (Fails(process.times)) {
        return 0;
    }
    if ((opened.access & (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION)) == 0) {
        LastError = ERROR_ACCESS_DENIED;
        return 0;
    }
    lpCreationTime->dwLowDateTime = static_cast<DWORD>(process.created);
    lpCreationTime->dwHighDateTime = static_cast<DWORD>(process.created >> 32);
    *lpExitTime = FILETIME{};
    *lpKernelTime = FILETIME{};
    *lpUserTime = FILETIME{};
    return 1;
}
