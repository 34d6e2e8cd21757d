#include "check/InFlight.h"
#include "probe/ServiceControl.h"

#include <atomic>

// The probe's operations for check_brindlepost.exe: the platform's own, each
// noted before it is made. The check runs on a thread of its own; the note
// is read by the thread that waits for it.
namespace
{

std::atomic<PendingCall> Pending{PendingCall::Connecting};

void Note(PendingCall call)
{
    Pending.store(call);
}

} // namespace

PendingCall CallInFlight()
{
    return Pending.load();
}

SC_HANDLE ServiceControl::OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                         DWORD dwDesiredAccess)
{
    Note(PendingCall::Connecting);
    return ::OpenSCManagerA(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

BOOL ServiceControl::GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName,
                                        LPSTR lpServiceName, LPDWORD lpcchBuffer)
{
    Note(PendingCall::FindingName);
    return ::GetServiceKeyNameA(hSCManager, lpDisplayName, lpServiceName, lpcchBuffer);
}

SC_HANDLE ServiceControl::OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName,
                                       DWORD dwDesiredAccess)
{
    Note(PendingCall::OpeningService);
    return ::OpenServiceA(hSCManager, lpServiceName, dwDesiredAccess);
}

BOOL ServiceControl::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    Note(PendingCall::ReadingState);
    return ::QueryServiceStatus(hService, lpServiceStatus);
}

BOOL ServiceControl::CloseServiceHandle(SC_HANDLE hSCObject)
{
    Note(PendingCall::Closing);
    return ::CloseServiceHandle(hSCObject);
}

DWORD ServiceControl::GetLastError()
{
    return ::GetLastError();
}
