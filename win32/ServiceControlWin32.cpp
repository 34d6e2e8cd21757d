#include "probe/ServiceControl.h"

SC_HANDLE ServiceControl::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    return ::OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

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
