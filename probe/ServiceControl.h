#pragma once

#include "common/Platform.h"

// Every platform operation the probe makes, and nothing more. The exe maps
// them straight onto the platform (win32/ServiceControlWin32.cpp); the unit
// tests link a fake of their own in its place (tests/fake), so each path of
// the probe can be driven and observed. They keep the platform's names, argument
// lists and ways of signalling failure.
namespace ServiceControl
{
// A null handle on failure.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);

// Zero on failure; on success the buffer holds the NUL-terminated key name.
// The length is in characters and in/out: it must hold the buffer's size
// before every call.
BOOL GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName, LPSTR lpServiceName,
                        LPDWORD lpcchBuffer);

// A null handle on failure.
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);

// Zero on failure.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);

// The probe ignores the result; the close itself may change the last error.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

DWORD GetLastError();
} // namespace ServiceControl
