#include "probe/ServiceControl.h"

// brindlepost.exe's own operations, unchanged: the seam is only there so the
// tests can put a fake in their place. A file of their own, so the plugin,
// which never calls them, does not import them.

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
