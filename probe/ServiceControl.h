#pragma once

#include "common/Platform.h"

// The platform operations brindlepost.exe's probe makes, and nothing more.
// win32/ maps them straight onto the platform; the unit tests link a fake in
// their place (tests/fake), so each path can be driven and observed. They
// keep the platform's names, argument lists and ways of signalling failure.
// The plugin's operations have a header of their own (check/PluginControl.h),
// so that neither exe imports the other's.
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

// The three the plugin calls too, which its header declares alike; the
// fake and win32/ define them once for both.
// NOLINTBEGIN(readability-redundant-declaration)

// Zero on failure.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);

// The probe ignores the result; the close itself may change the last error.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

DWORD GetLastError();
// NOLINTEND(readability-redundant-declaration)
} // namespace ServiceControl
