#pragma once

#include "common/Platform.h"
#include "probe/SharedControl.h"

// The platform operations brindlepost.exe's probe makes, and nothing more.
// win32/ maps them straight onto the platform; the unit tests link a fake in
// their place (tests/fake), so each path can be driven and observed. They
// keep the platform's names, argument lists and ways of signalling failure.
// The plugin's operations have a header of their own (services/PluginControl.h),
// so that neither exe imports the other's; the calls both make are in
// probe/SharedControl.h.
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
} // namespace ServiceControl
