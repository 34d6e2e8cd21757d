/*
 * Passes each ServiceControl operation, in its narrow and wide forms, to the Windows function of
 * the same name. Arguments, results and the last error go through untouched, and nothing is
 * remembered between calls. A caller opens the manager, uses that handle to look up, list or open
 * services, and gives back both kinds of handle through CloseServiceHandle.
 */
#include "probe/ServiceControl.h"

// The platform's own operations, unchanged: the seam is only there so the
// tests can put a fake in their place.

SC_HANDLE ServiceControl::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    // The :: picks the platform's function; the bare name would call this member again.
    return ::OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

// Takes the name people see and fills in the key name, the one OpenServiceA expects.
BOOL ServiceControl::GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName,
                                        LPSTR lpServiceName, LPDWORD lpcchBuffer)
{
    return ::GetServiceKeyNameA(hSCManager, lpDisplayName, lpServiceName, lpcchBuffer);
}

SC_HANDLE ServiceControl::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    return ::OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess);
}

SC_HANDLE ServiceControl::OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    return ::OpenSCManagerW(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

// The size is counted in WCHARs, not bytes.
BOOL ServiceControl::GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName,
                                        LPWSTR lpServiceName, LPDWORD lpcchBuffer)
{
    return ::GetServiceKeyNameW(hSCManager, lpDisplayName, lpServiceName, lpcchBuffer);
}

SC_HANDLE ServiceControl::OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    return ::OpenServiceW(hSCManager, lpServiceName, dwDesiredAccess);
}

// Here the size is counted in bytes, and pcbBytesNeeded tells a caller whose buffer was too small
// what to offer next.
BOOL ServiceControl::QueryServiceConfigW(SC_HANDLE hService,
                                         LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    return ::QueryServiceConfigW(hService, lpServiceConfig, cbBufSize, pcbBytesNeeded);
}

BOOL ServiceControl::QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer,
                                          DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    return ::QueryServiceConfig2W(hService, dwInfoLevel, lpBuffer, cbBufSize, pcbBytesNeeded);
}

// Start with the resume handle at 0 and pass it back unchanged while the call reports
// ERROR_MORE_DATA.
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
    // The cast only restores the pointer type that the class declares as void*.
    return ::FormatMessageW(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                            static_cast<va_list*>(Arguments));
}

// Compares code units without regard to locale; a count of -1 means the string ends at its NUL.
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

ULONGLONG ServiceControl::GetTickCount64()
{
    return ::GetTickCount64();
}

// A raw tick count that means nothing alone: subtract two readings and divide by
// QueryPerformanceFrequency.
BOOL ServiceControl::QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    return ::QueryPerformanceCounter(lpPerformanceCount);
}

BOOL ServiceControl::QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    return ::QueryPerformanceFrequency(lpFrequency);
}

// Needs a handle opened with the right to query status, otherwise it fails with access denied.
BOOL ServiceControl::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    return ::QueryServiceStatus(hService, lpServiceStatus);
}

// Serves manager and service handles alike. It can change the last error, so read the code of an
// earlier failure before closing.
BOOL ServiceControl::CloseServiceHandle(SC_HANDLE hSCObject)
{
    return ::CloseServiceHandle(hSCObject);
}

// The value belongs to the calling thread and later calls may overwrite it, so ask right after the
// failure.
DWORD ServiceControl::GetLastError()
{
    return ::GetLastError();
}
