#pragma once

#include "common/Platform.h"

// The operations both exes call: brindlepost.exe's probe
// (probe/ServiceControl.h) and the plugin (services/PluginControl.h) include
// this one declaration of them; win32/ and the fake define them once.
namespace ServiceControl
{
// Zero on failure.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);

// The probe ignores the result; the close itself may change the last error.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

// The last error of this thread, whichever call of either header set it.
DWORD GetLastError();
} // namespace ServiceControl
