#include "tests/fake/Fake.h"

#include "probe/ServiceControl.h"
#include "report/LocalClock.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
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

FakeScript TheScript;
std::vector<std::string> TheCalls;
DWORD LastError = 0;

FILE* CaptureFile = nullptr;
int SavedStdout = -1;

// Distinct addresses that stand for the two handles the fake hands out.
char ManagerToken;
char ServiceToken;

SC_HANDLE ManagerHandle()
{
    return reinterpret_cast<SC_HANDLE>(&ManagerToken);
}

SC_HANDLE ServiceHandle()
{
    return reinterpret_cast<SC_HANDLE>(&ServiceToken);
}

// cppcheck-suppress constParameter ; SC_HANDLE is the platform's own pointer type
std::string HandleName(SC_HANDLE handle)
{
    if (handle == nullptr) {
        return "null";
    }
    if (handle == ManagerHandle()) {
        return "manager";
    }
    if (handle == ServiceHandle()) {
        return "service";
    }
    return "unknown handle";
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

void Log(const std::string& call)
{
    TheCalls.push_back(call + " @" + std::to_string(CapturedBytes()));
}

// Scripted failure: the result says so and the last error holds the code.
bool Fails(const FakeOutcome& outcome)
{
    if (outcome.fails) {
        LastError = outcome.error;
    }
    return outcome.fails;
}

} // namespace

void ResetFake()
{
    TheScript = FakeScript{};
    TheScript.keyName = "Spooler";
    TheScript.currentState = SERVICE_RUNNING;
    TheScript.localTime = SYSTEMTIME{2000, 5, 4, 4, 9, 3, 7, 250};
    TheCalls.clear();
    LastError = 0;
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
    Log("OpenSCManagerA(" + Quoted(lpMachineName) + ", " + Quoted(lpDatabaseName) + ", " +
        std::to_string(dwDesiredAccess) + ")");
    return Fails(TheScript.openManager) ? nullptr : ManagerHandle();
}

BOOL ServiceControl::GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName,
                                        LPSTR lpServiceName, LPDWORD lpcchBuffer)
{
    Log("GetServiceKeyNameA(" + HandleName(hSCManager) + ", " + Quoted(lpDisplayName) + ", " +
        std::to_string(*lpcchBuffer) + ")");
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
    Log("OpenServiceA(" + HandleName(hSCManager) + ", " + Quoted(lpServiceName) + ", " +
        std::to_string(dwDesiredAccess) + ")");
    return Fails(TheScript.openService) ? nullptr : ServiceHandle();
}

BOOL ServiceControl::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    Log("QueryServiceStatus(" + HandleName(hService) + ")");
    if (Fails(TheScript.queryStatus)) {
        return 0;
    }
    *lpServiceStatus = SERVICE_STATUS{};
    lpServiceStatus->dwServiceType = 0x10;
    lpServiceStatus->dwCurrentState = TheScript.currentState;
    return 1;
}

BOOL ServiceControl::CloseServiceHandle(SC_HANDLE hSCObject)
{
    Log("CloseServiceHandle(" + HandleName(hSCObject) + ")");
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
