#pragma once

#include "common/Platform.h"
#include "probe/SharedControl.h"

// Every platform operation check_brindlepost.exe makes, and nothing more:
// the service manager's wide calls (the probe's 8-bit ones are in
// probe/ServiceControl.h, and the three both exes make in
// probe/SharedControl.h), and the threads, events and clock its timeout runs on.
// win32/ maps them straight onto the platform; the unit tests link a fake in
// their place (tests/fake). They keep the platform's names, argument lists
// and ways of signalling failure.
namespace ServiceControl
{
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
BOOL GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName, LPWSTR lpServiceName,
                        LPDWORD lpcchBuffer);
// A key name in any case to its display name: with GetServiceKeyNameW, the
// key name as the platform spells it.
BOOL GetServiceDisplayNameW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPWSTR lpDisplayName,
                            LPDWORD lpcchBuffer);
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);

// The state with the id of the service's process (SC_STATUS_PROCESS_INFO,
// SERVICE_STATUS_PROCESS), for --min-uptime; the right SERVICE_QUERY_STATUS,
// as QueryServiceStatus. A buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                          DWORD cbBufSize, LPDWORD pcbBytesNeeded);

// Zero on failure. A buffer too small fails with ERROR_INSUFFICIENT_BUFFER
// and the size needed in pcbBytesNeeded.
BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                         DWORD cbBufSize, LPDWORD pcbBytesNeeded);
// An information level the platform does not know fails with
// ERROR_INVALID_LEVEL (Wine 8 answers so for delayed start and triggers).
BOOL QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer,
                          DWORD cbBufSize, LPDWORD pcbBytesNeeded);

// Zero on failure; ERROR_MORE_DATA when more services are left than fitted:
// the resume handle says where the next call goes on.
BOOL EnumServicesStatusExW(SC_HANDLE hSCManager, SC_ENUM_TYPE InfoLevel, DWORD dwServiceType,
                           DWORD dwServiceState, LPBYTE lpServices, DWORD cbBufSize,
                           LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned,
                           LPDWORD lpResumeHandle, LPCWSTR pszGroupName);

// The system's own words for an error code, without inserts; the length
// written, zero when it has none.
DWORD FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, void* Arguments);

// How two texts order, CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, unit
// by unit; with bIgnoreCase each unit first upper-cased by the system's own
// table, which is how the plugin compares any case. Zero on failure.
int CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                         BOOL bIgnoreCase);

// One of this computer's names (NetBIOS, DNS host, fully qualified); zero
// on failure, ERROR_MORE_DATA with the units needed when it does not fit.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);

// Milliseconds since this computer started: its uptime, for the boot grace.
ULONGLONG GetTickCount64();

// This computer's time (UTC), which its processes' start times are in.
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

} // namespace ServiceControl

// The process the check runs in: the thread it runs on, the events and waits
// that bound it by the timeout, and the end of the process; and the start
// of a service's own process on this computer, for --min-uptime.
namespace ProcessControl
{
// A null handle on failure.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// A null handle on failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                    BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
// WAIT_OBJECT_0 once the object is signalled, WAIT_TIMEOUT when the time is
// up first, WAIT_FAILED on failure.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

// The clock the timeout is measured on, in milliseconds.
ULONGLONG GetTickCount64();

// Where the answer goes. WriteFile writes the bytes as they are (the
// plugin's lines end in LF alone) and blocks while a pipe is full.
HANDLE GetStdHandle(DWORD nStdHandle);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// The command line as the process was given it, which the caller may have
// cut (Wine's CreateProcessW trims any to 32,766 units).
LPWSTR GetCommandLineW();

HANDLE GetCurrentProcess();
// For the process's own handle it does not return.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

// A null handle on failure: ERROR_INVALID_PARAMETER when no process has
// the id (it has ended), ERROR_ACCESS_DENIED when a right is lacking.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// Zero on failure. PROCESS_QUERY_LIMITED_INFORMATION is the least access
// it needs; a process's creation time is in the units of
// ServiceControl::GetSystemTimeAsFileTime.
BOOL GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                     LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
} // namespace ProcessControl
