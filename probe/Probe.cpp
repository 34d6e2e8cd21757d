#include "probe/Probe.h"

#include "probe/ServiceControl.h"
#include "report/Report.h"

namespace
{

// Our buffer, the NUL included: room for a key name of 255 characters. The
// platform allows one more; those make the lookup fail with its own code
// (ERROR_INSUFFICIENT_BUFFER), which the failure report then shows.
constexpr DWORD KeyNameCapacity = LongestKeyName;

} // namespace

// On a failure the last error is copied right after the failed call: closing
// a handle may overwrite it. The handles are closed before the failure report
// and, on success, after the result line.
int RunProbe(const char* computerName, const char* serviceName)
{
    SC_HANDLE manager = ServiceControl::OpenSCManagerA(computerName, SERVICES_ACTIVE_DATABASEA,
                                                       SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        WriteFailureReport(ProbeStep::OpenManager, ServiceControl::GetLastError());
        return ExitFailed;
    }

    // The length is in and out: it must hold the buffer's size before the call.
    char keyName[KeyNameCapacity] = {};
    DWORD keyNameLength = KeyNameCapacity;
    if (ServiceControl::GetServiceKeyNameA(manager, serviceName, keyName, &keyNameLength) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        ServiceControl::CloseServiceHandle(manager);
        WriteFailureReport(ProbeStep::ResolveKeyName, error);
        return ExitFailed;
    }

    SC_HANDLE service = ServiceControl::OpenServiceA(manager, keyName, SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        ServiceControl::CloseServiceHandle(manager);
        WriteFailureReport(ProbeStep::OpenService, error);
        return ExitFailed;
    }

    SERVICE_STATUS status = {};
    if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
        const DWORD error = ServiceControl::GetLastError();
        ServiceControl::CloseServiceHandle(service);
        ServiceControl::CloseServiceHandle(manager);
        WriteFailureReport(ProbeStep::QueryStatus, error);
        return ExitFailed;
    }

    const Verdict verdict = VerdictFor(status.dwCurrentState);
    WriteResultLine(computerName, serviceName, verdict);
    ServiceControl::CloseServiceHandle(service);
    ServiceControl::CloseServiceHandle(manager);
    return verdict == Verdict::Active ? ExitActive : ExitNotActive;
}
