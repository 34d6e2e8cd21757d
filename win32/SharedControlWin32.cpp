#include "services/PluginControl.h"
#include "probe/ServiceControl.h"

// The operations both exes call, declared alike by both headers.

BOOL ServiceControl::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    return ::QueryServiceStatus(hService, lpServiceStatus);
}

BOOL ServiceControl::CloseServiceHandle(SC_HANDLE hSCObject)
{
    return ::CloseServiceHandle(hSCObject);
}

DWORD ServiceControl::GetLastError()
{
    return ::GetLastError();
}
