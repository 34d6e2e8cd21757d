#include "services/PluginControl.h"

// check_brindlepost.exe's own operations, unchanged: the seam is only there
// so the tests can put a fake in their place. A file of their own, so
// brindlepost.exe, which never calls them, does not import them.

SC_HANDLE ServiceControl::OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    // The leading :: is needed here and in the other bodies: without it the name would find this
    // member first, and the call would recurse without end.
    return ::OpenSCManagerW(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

// lpcchBuffer works both ways: it carries the buffer's size in characters in, and the name's
// length out.
BOOL ServiceControl::GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName,
                                        LPWSTR lpServiceName, LPDWORD lpcchBuffer)
{
    return ::GetServiceKeyNameW(hSCManager, lpDisplayName, lpServiceName, lpcchBuffer);
}

BOOL ServiceControl::GetServiceDisplayNameW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                            LPWSTR lpDisplayName, LPDWORD lpcchBuffer)
{
    return ::GetServiceDisplayNameW(hSCManager, lpServiceName, lpDisplayName, lpcchBuffer);
}

SC_HANDLE ServiceControl::OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    // A handle obtained here belongs to the caller, who closes it with CloseServiceHandle.
    return ::OpenServiceW(hSCManager, lpServiceName, dwDesiredAccess);
}

BOOL ServiceControl::QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel,
                                          LPBYTE lpBuffer, DWORD cbBufSize,
                                          LPDWORD pcbBytesNeeded)
{
    return ::QueryServiceStatusEx(hService, InfoLevel, lpBuffer, cbBufSize, pcbBytesNeeded);
}

// The strings the structure points to lie in the same buffer, so cbBufSize must allow for more
// than the structure itself and the buffer must outlive their use.
BOOL ServiceControl::QueryServiceConfigW(SC_HANDLE hService,
                                         LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    return ::QueryServiceConfigW(hService, lpServiceConfig, cbBufSize, pcbBytesNeeded);
}

// dwInfoLevel decides which structure the bytes in lpBuffer hold.
BOOL ServiceControl::QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer,
                                          DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    return ::QueryServiceConfig2W(hService, dwInfoLevel, lpBuffer, cbBufSize, pcbBytesNeeded);
}

// A list too long for the buffer comes back in parts: the call fails with ERROR_MORE_DATA, and
// lpResumeHandle carries the place to go on from into the next call.
BOOL ServiceControl::EnumServicesStatusExW(SC_HANDLE hSCManager, SC_ENUM_TYPE InfoLevel,
                                           DWORD dwServiceType, DWORD dwServiceState,
                                           LPBYTE lpServices, DWORD cbBufSize,
                                           LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned,
                                           LPDWORD lpResumeHandle, LPCWSTR pszGroupName)
{
    return ::EnumServicesStatusExW(hSCManager, InfoLevel, dwServiceType, dwServiceState,
                                   lpServices, cbBufSize, pcbBytesNeeded, lpServicesReturned,
                                   lpResumeHandle, pszGroupName);
}

DWORD ServiceControl::FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId,
                                     DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                     void* Arguments)
{
    // Arguments is declared as void* in this class, so it is cast back to the type the platform
    // takes; a null pointer stays null.
    return ::FormatMessageW(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                            static_cast<va_list*>(Arguments));
}

// Equal strings give CSTR_EQUAL, which is 2, and 0 means failure, so the result must not be tested
// like that of strcmp.
int ServiceControl::CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                                         int cchCount2, BOOL bIgnoreCase)
{
    return ::CompareStringOrdinal(lpString1, cchCount1, lpString2, cchCount2, bIgnoreCase);
}

BOOL ServiceControl::GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer,
                                        LPDWORD nSize)
{
    return ::GetComputerNameExW(NameType, lpBuffer, nSize);
}

// Milliseconds in 64 bits, so differences are not upset by the wrap a 32-bit count has after about
// 49.7 days.
ULONGLONG ServiceControl::GetTickCount64()
{
    return ::GetTickCount64();
}

void ServiceControl::GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    ::GetSystemTimeAsFileTime(lpSystemTimeAsFileTime);
}

BOOL ServiceControl::QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    return ::QueryPerformanceCounter(lpPerformanceCount);
}

// Ticks per second, the divisor for differences between counter values: 5000 ticks at 10000 per
// second are half a second.
BOOL ServiceControl::QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    return ::QueryPerformanceFrequency(lpFrequency);
}

// The returned handle is separate from the thread's life: closing it does not stop the thread.
HANDLE ProcessControl::CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                    DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    return ::CreateThread(lpThreadAttributes, dwStackSize, lpStartAddress, lpParameter,
                          dwCreationFlags, lpThreadId);
}

HANDLE ProcessControl::CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                    BOOL bInitialState, LPCWSTR lpName)
{
    return ::CreateEventW(lpEventAttributes, bManualReset, bInitialState, lpName);
}

BOOL ProcessControl::SetEvent(HANDLE hEvent)
{
    return ::SetEvent(hEvent);
}

// Tells a signalled object from a timeout and from a failure by its return value, so a nonzero
// result does not mean success.
DWORD ProcessControl::WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return ::WaitForSingleObject(hHandle, dwMilliseconds);
}

BOOL ProcessControl::CloseHandle(HANDLE hObject)
{
    return ::CloseHandle(hObject);
}

// The same clock as ServiceControl::GetTickCount64, so values from the two can be compared.
ULONGLONG ProcessControl::GetTickCount64()
{
    return ::GetTickCount64();
}

HANDLE ProcessControl::GetStdHandle(DWORD nStdHandle)
{
    return ::GetStdHandle(nStdHandle);
}

BOOL ProcessControl::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    return ::WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                       lpOverlapped);
}

// Points at the process's own command line, which the caller must not free.
LPWSTR ProcessControl::GetCommandLineW()
{
    return ::GetCommandLineW();
}

// A pseudo handle that needs no closing.
HANDLE ProcessControl::GetCurrentProcess()
{
    return ::GetCurrentProcess();
}

// Ends the process without running destructors or flushing C++ streams, so output still buffered
// there is lost.
BOOL ProcessControl::TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    return ::TerminateProcess(hProcess, uExitCode);
}

HANDLE ProcessControl::OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    return ::OpenProcess(dwDesiredAccess, bInheritHandle, dwProcessId);
}

BOOL ProcessControl::GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime,
                                     LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                                     LPFILETIME lpUserTime)
{
    return ::GetProcessTimes(hProcess, lpCreationTime, lpExitTime, lpKernelTime, lpUserTime);
}
