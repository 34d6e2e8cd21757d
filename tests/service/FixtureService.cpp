// A real Windows service for the end-to-end tests. It reports whatever state
// its command file asks for and holds it until the file says otherwise, so a
// test can put a real service manager's entry into any state, pending and
// out-of-range ones included.
//
//   fixture_service.exe COMMAND-FILE
//
// The file holds one word: a state number to report as is, "flip" to swap
// between running and paused without pause, or "stop". Whatever ends it,
// the service reports SERVICE_STOPPED itself before the process ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const char* CommandPath = nullptr;
SERVICE_STATUS_HANDLE StatusHandle = nullptr;
HANDLE StopRequested = nullptr;

void Report(DWORD state)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    SetServiceStatus(StatusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD /*eventType*/, LPVOID /*eventData*/, LPVOID /*context*/)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        SetEvent(StopRequested);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The test replaces the file whole (write, then rename), so a read sees the
// old word or the new one, never half of one.
bool ReadCommand(char* command, std::size_t size)
{
    FILE* file = std::fopen(CommandPath, "rb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t count = std::fread(command, 1, size - 1, file);
    (void)std::fclose(file);
    command[count] = '\0';
    command[std::strcspn(command, "\r\n ")] = '\0';
    return count > 0;
}

void WINAPI ServiceMain(DWORD /*argc*/, LPSTR* /*argv*/)
{
    StatusHandle = RegisterServiceCtrlHandlerExA("", Handler, nullptr);
    StopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A start returns at the first report; a first report of stop-pending
    // would fail the start, so every run begins start-pending.
    Report(SERVICE_START_PENDING);

    char applied[32] = "";
    bool running = false;
    while (WaitForSingleObject(StopRequested, 2) == WAIT_TIMEOUT) {
        char command[sizeof applied];
        if (!ReadCommand(command, sizeof command)) {
            continue;
        }
        if (std::strcmp(command, "stop") == 0) {
            break;
        }
        if (std::strcmp(command, "flip") == 0) {
            running = !running;
            Report(running ? SERVICE_RUNNING : SERVICE_PAUSED);
            std::memcpy(applied, command, sizeof applied);
            continue;
        }
        if (std::strcmp(command, applied) != 0) {
            Report(static_cast<DWORD>(std::strtoul(command, nullptr, 10)));
            std::memcpy(applied, command, sizeof applied);
        }
    }
    Report(SERVICE_STOPPED);
}

} // namespace

// cppcheck-suppress constParameter ; the signature of main
int main(int argc, char* argv[])
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: fixture_service COMMAND-FILE\n");
        return 2;
    }
    CommandPath = argv[1];
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) != FALSE ? 0 : 1;
}
