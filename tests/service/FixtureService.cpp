// A real Windows service for the end-to-end tests. It reports whatever state
// its command asks for and holds it until told otherwise, so a test can put a
// real service manager's entry into any state, pending ones included.
//
//   fixture_service.exe KEY-NAME
//
// The command is the REG_SZ value BrindlepostCommand of the service's own
// key, HKLM\SYSTEM\CurrentControlSet\Services\KEY-NAME: a word, then a
// space and a serial that makes each command new, even one that repeats the
// word. The word is a state number to report as is, "flip" to swap between
// running and paused every FlipMilliseconds, or "stop". A registry value is
// replaced whole, so a read sees the old word or the new one; it needs no file both sides can reach, and it goes when the
// service is deleted. Controls are no way to drive it: a manager refuses them
// while a service is start- or stop-pending.
//
// Once it has applied a command it writes BrindlepostApplied, "COMMAND=ERROR":
// the command and what SetServiceStatus said (0 when it took the state), so
// a test can tell a state the manager refused from one slow to arrive.
//
// Ended by the manager's stop control or by its "stop" command, the service
// reports SERVICE_STOPPED itself before the process ends. A process killed
// from outside (the kill loop) reports nothing; the manager then marks the
// service stopped on its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr char ServicesKey[] = R"(SYSTEM\CurrentControlSet\Services\)";
constexpr char CommandValue[] = "BrindlepostCommand";
constexpr char AppliedValue[] = "BrindlepostApplied";
// Key names run to 256 characters.
constexpr std::size_t KeyPathSize = sizeof ServicesKey + 257;
constexpr DWORD PollMilliseconds = 2;
// Often enough that checks made at once see both states; each flip is a
// call into the manager, and one every poll (500 a second) from a flipper
// left running by a killed run kept Wine's manager too busy to take new
// connections (RPC_S_SERVER_TOO_BUSY) under load.
constexpr DWORD FlipMilliseconds = 20;

HKEY ServiceKey = nullptr;
SERVICE_STATUS_HANDLE StatusHandle = nullptr;
HANDLE StopRequested = nullptr;

DWORD Report(DWORD state)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    return SetServiceStatus(StatusHandle, &status) != FALSE ? 0 : GetLastError();
}

void SayApplied(const char* word, DWORD error)
{
    char applied[96];
    (void)std::snprintf(applied, sizeof applied, "%s=%lu", word, error);
    (void)RegSetValueExA(ServiceKey, AppliedValue, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(applied),
                         static_cast<DWORD>(std::strlen(applied) + 1));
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

bool ReadCommand(char* command, DWORD size)
{
    DWORD type = 0;
    DWORD length = size - 1;
    if (RegQueryValueExA(ServiceKey, CommandValue, nullptr, &type, reinterpret_cast<BYTE*>(command),
                         &length) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    command[length] = '\0';
    return command[0] != '\0';
}

void WINAPI ServiceMain(DWORD /*argc*/, LPSTR* /*argv*/)
{
    StatusHandle = RegisterServiceCtrlHandlerExA("", Handler, nullptr);
    StopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A start returns at the first report; a first report of stop-pending
    // would fail the start, so every run begins start-pending.
    (void)Report(SERVICE_START_PENDING);

    char applied[64] = "";
    bool flipping = false;
    bool running = false;
    DWORD polls = 0;
    while (WaitForSingleObject(StopRequested, PollMilliseconds) == WAIT_TIMEOUT) {
        char command[sizeof applied];
        if (ReadCommand(command, sizeof command) && std::strcmp(command, applied) != 0) {
            std::memcpy(applied, command, sizeof applied);
            char word[sizeof command];
            std::memcpy(word, command, sizeof word);
            word[std::strcspn(word, " ")] = '\0';
            if (std::strcmp(word, "stop") == 0) {
                break;
            }
            flipping = std::strcmp(word, "flip") == 0;
            DWORD error = ERROR_SUCCESS;
            if (!flipping) {
                error = Report(static_cast<DWORD>(std::strtoul(word, nullptr, 10)));
            }
            SayApplied(command, error);
        }
        if (flipping && ++polls % (FlipMilliseconds / PollMilliseconds) == 0) {
            running = !running;
            (void)Report(running ? SERVICE_RUNNING : SERVICE_PAUSED);
        }
    }
    (void)Report(SERVICE_STOPPED);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: fixture_service KEY-NAME\n");
        return 2;
    }
    char keyPath[KeyPathSize];
    (void)std::snprintf(keyPath, sizeof keyPath, "%s%s", ServicesKey, argv[1]);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &ServiceKey) !=
        ERROR_SUCCESS) {
        return 1;
    }
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    const BOOL dispatched = StartServiceCtrlDispatcherA(table);
    (void)RegCloseKey(ServiceKey);
    return dispatched != FALSE ? 0 : 1;
}
