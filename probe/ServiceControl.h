#pragma once

#include "common/Platform.h"

// Every platform operation the checks make, and nothing more: the 8-bit ones
// of brindlepost.exe's probe, the wide ones of check_brindlepost.exe, and the
// few both share. Both exes map them straight onto the platform (win32/); the
// unit tests link a fake in their place (tests/fake), so each path can be
// driven and observed. They keep the platform's names, argument lists and
// ways of signalling failure.
namespace ServiceControl
{
// --- brindlepost.exe

// A null handle on failure.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);

// Zero on failure; on success the buffer holds the NUL-terminated key name.
// The length is in characters and in/out: it must hold the buffer's size
// before every call.
BOOL GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName, LPSTR lpServiceName,
                        LPDWORD lpcchBuffer);

// A null handle on failure.
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);

// --- check_brindlepost.exe

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
BOOL GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName, LPWSTR lpServiceName,
                        LPDWORD lpcchBuffer);
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);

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

// Milliseconds since this computer started.
ULONGLONG GetTickCount64();

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// --- both

// Zero on failure.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);

// The checks ignore the result; the close itself may change the last error.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

DWORD GetLastError();
} // namespace ServiceControl
