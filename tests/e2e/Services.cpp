#include "tests/e2e/Services.h"

#include "tests/e2e/Process.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr char ServicesKey[] = R"(SYSTEM\CurrentControlSet\Services\)";
constexpr char CommandValue[] = "BrindlepostCommand";
constexpr char AppliedValue[] = "BrindlepostApplied";
constexpr DWORD WaitMilliseconds = 20000;
constexpr DWORD PollMilliseconds = 10;
// A service deleted while it still ran is gone only once its process ends.
constexpr DWORD MarkedForDeleteRetries = 200;

// A manager too busy to take a connection now (RPC_S_SERVER_TOO_BUSY, after
// its own 5 s wait for a free pipe) is asked again for up to 20 s more: the
// fixtures must come and go whatever load the machine is under, or one left
// behind keeps the next run busy too.
SC_HANDLE Manager(DWORD access)
{
    SC_HANDLE manager = nullptr;
    const DWORD began = GetTickCount();
    for (;;) {
        manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, access);
        if (manager != nullptr || GetLastError() != RPC_S_SERVER_TOO_BUSY ||
            GetTickCount() - began > WaitMilliseconds) {
            break;
        }
        (void)std::fprintf(stderr, "the service manager is too busy; asking again\n");
        Sleep(PollMilliseconds * 10);
    }
    return manager;
}

void Close(SC_HANDLE handle)
{
    if (handle != nullptr) {
        (void)CloseServiceHandle(handle);
    }
}

std::string ReadApplied(const std::string& key)
{
    char value[96] = "";
    DWORD size = sizeof value - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, (ServicesKey + key).c_str(), AppliedValue, RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

// Beside this program, as in a test folder; else in the test folder beside
// this program's own, as for the benchmark in a build tree.
std::string FixtureProgram()
{
    std::string beside = OwnFolder() + "fixture_service.exe";
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return beside;
    }
    return OwnFolder() + "..\\tests\\fixture_service.exe";
}

} // namespace

DWORD CheckServiceRights()
{
    SC_HANDLE manager = Manager(SC_MANAGER_CREATE_SERVICE);
    const DWORD error = manager == nullptr ? GetLastError() : ERROR_SUCCESS;
    Close(manager);
    return error;
}

DWORD RegisterFixture(const std::string& key, const std::string& display, UINT codePage)
{
    return RegisterFixtureAs(key, Widened(display, codePage).c_str());
}

DWORD RegisterFixtureWithoutDisplayName(const std::string& key)
{
    return RegisterFixtureAs(key, nullptr);
}

DWORD RegisterFixtureAs(const std::string& key, const wchar_t* display, std::size_t binaryLength)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        return GetLastError();
    }
    std::string binary = QuoteArgument(FixtureProgram()) + " " + key;
    if (binary.size() + 1 < binaryLength) {
        binary += " " + std::string(binaryLength - binary.size() - 1, 'x');
    }
    DWORD error = ERROR_SUCCESS;
    for (DWORD attempt = 0; attempt < MarkedForDeleteRetries; ++attempt) {
        SC_HANDLE service = CreateServiceW(
            manager, Widened(key, CP_ACP).c_str(), display, SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
            Widened(binary, CP_ACP).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        error = service == nullptr ? GetLastError() : ERROR_SUCCESS;
        Close(service);
        // A run killed while it held the service open leaves it to be
        // deleted once the manager sees that run's handles go: Windows says
        // ERROR_SERVICE_MARKED_FOR_DELETE meanwhile, Wine's manager
        // ERROR_SERVICE_EXISTS, and Wine's enumeration no longer lists it.
        // Either way the leftover is removed, and waited for, first.
        if (error == ERROR_SERVICE_EXISTS && RemoveFixture(key) == ERROR_SUCCESS) {
            continue;
        }
        if (error != ERROR_SERVICE_MARKED_FOR_DELETE) {
            break;
        }
        Sleep(PollMilliseconds * 10);
    }
    Close(manager);
    return error;
}

DWORD SetStartType(const std::string& key, DWORD startType)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return GetLastError();
    }
    SC_HANDLE service = OpenServiceA(manager, key.c_str(), SERVICE_CHANGE_CONFIG);
    DWORD error = service == nullptr ? GetLastError() : ERROR_SUCCESS;
    if (service != nullptr &&
        ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == FALSE) {
        error = GetLastError();
    }
    Close(service);
    Close(manager);
    return error;
}

namespace
{

// A deleted service is gone only once the manager no longer opens it:
// ERROR_SUCCESS then, ERROR_SERVICE_MARKED_FOR_DELETE if it stays too long.
DWORD AwaitGone(SC_HANDLE manager, const std::wstring& key)
{
    for (DWORD waited = 0;; waited += PollMilliseconds) {
        SC_HANDLE left = OpenServiceW(manager, key.c_str(), SERVICE_QUERY_STATUS);
        if (left == nullptr && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            return ERROR_SUCCESS;
        }
        Close(left);
        if (waited >= WaitMilliseconds) {
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        }
        Sleep(PollMilliseconds);
    }
}

} // namespace

DWORD RemoveFixture(const std::string& key)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return GetLastError();
    }
    SC_HANDLE service =
        OpenServiceA(manager, key.c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        Close(manager);
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : error;
    }
    // Its process, if it has one: a service deleted while its process still
    // runs stays registered, marked for delete, until that process ends, and
    // a new service of the same name cannot start before then.
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    HANDLE process = nullptr;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof status, &needed) != FALSE &&
        status.dwProcessId != 0) {
        process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, status.dwProcessId);
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
        (void)Command(key, "stop");
        (void)WaitForState(key, {SERVICE_STOPPED});
    }
    DWORD error = ERROR_SUCCESS;
    if (process != nullptr) {
        // A fixture that never took the stop is ended: it holds nothing.
        if (WaitForSingleObject(process, WaitMilliseconds) != WAIT_OBJECT_0) {
            (void)TerminateProcess(process, 1);
            (void)WaitForSingleObject(process, WaitMilliseconds);
        }
        (void)CloseHandle(process);
    }
    if (DeleteService(service) == FALSE && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        error = GetLastError();
    }
    Close(service);
    if (error == ERROR_SUCCESS) {
        error = AwaitGone(manager, Widened(key, CP_ACP));
    }
    Close(manager);
    return error;
}

std::wstring StoppedFixtureCommandLine(const std::wstring& arguments)
{
    // The fixture is never started: its command line only has to be one.
    return Widened(QuoteArgument(FixtureProgram()) + " Unstarted", CP_ACP) + arguments;
}

DWORD RegisterStoppedFixtureW(const std::wstring& key, const std::wstring& display,
                              const std::wstring& arguments, const wchar_t* account)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        return GetLastError();
    }
    SC_HANDLE service = CreateServiceW(
        manager, key.c_str(), display.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, StoppedFixtureCommandLine(arguments).c_str(),
        nullptr, nullptr, nullptr, account, nullptr);
    const DWORD error = service == nullptr ? GetLastError() : ERROR_SUCCESS;
    Close(service);
    Close(manager);
    return error;
}

DWORD RemoveStoppedFixtureW(const std::wstring& key)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return GetLastError();
    }
    SC_HANDLE service = OpenServiceW(manager, key.c_str(), DELETE);
    DWORD error = service == nullptr ? GetLastError() : ERROR_SUCCESS;
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
        error = ERROR_SUCCESS;
    } else if (service != nullptr && DeleteService(service) == FALSE &&
               GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        error = GetLastError();
    }
    const bool deleted = service != nullptr && error == ERROR_SUCCESS;
    Close(service);
    if (deleted) {
        error = AwaitGone(manager, key);
    }
    Close(manager);
    return error;
}

int RemoveAllFixtures()
{
    SC_HANDLE manager = Manager(SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        (void)std::fprintf(stderr, "cannot list the fixture services: error %lu\n",
                           static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    // The whole list in one call: grow the buffer to what the manager asks
    // for and start again, rather than lean on the resume handle. Listed in
    // UTF-16: a key outside the ANSI code page would not come back whole.
    std::vector<std::wstring> keys;
    std::vector<BYTE> buffer(std::size_t{64} * 1024);
    DWORD needed = 0;
    DWORD count = 0;
    const std::wstring prefix = Widened(FixturePrefix, CP_ACP);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD resume = 0;
        if (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                  buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                  &resume, nullptr) != FALSE) {
            const auto* entries =
                reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                const std::wstring key = entries[i].lpServiceName;
                if (key.compare(0, prefix.size(), prefix) == 0) {
                    keys.push_back(key);
                }
            }
            break;
        }
        if (GetLastError() != ERROR_MORE_DATA) {
            (void)std::fprintf(stderr, "cannot list the fixture services: error %lu\n",
                               static_cast<unsigned long>(GetLastError()));
            break;
        }
        buffer.resize(buffer.size() + needed + 4096);
    }
    Close(manager);
    for (const std::wstring& key : keys) {
        // A key the ANSI code page holds whole may name a started fixture;
        // any other was registered by RegisterStoppedFixtureW.
        char narrow[512] = "";
        BOOL lossy = FALSE;
        const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, key.c_str(), -1,
                                               narrow, sizeof narrow, nullptr, &lossy);
        const bool whole = length > 0 && lossy == FALSE;
        const DWORD error = whole ? RemoveFixture(narrow) : RemoveStoppedFixtureW(key);
        if (error != ERROR_SUCCESS) {
            (void)std::fprintf(stderr, "cannot remove %ls: error %lu\n", key.c_str(),
                               static_cast<unsigned long>(error));
        }
    }
    return static_cast<int>(keys.size());
}

std::string Command(const std::string& key, const std::string& word)
{
    // Seeded from the clock, so a command never repeats one an earlier run left.
    static LONG serial = static_cast<LONG>(GetTickCount() & 0xFFFFFF);
    std::string command = word + " " + std::to_string(InterlockedIncrement(&serial));
    (void)RegSetKeyValueA(HKEY_LOCAL_MACHINE, (ServicesKey + key).c_str(), CommandValue, REG_SZ,
                          command.c_str(), static_cast<DWORD>(command.size() + 1));
    return command;
}

DWORD StartFixture(const std::string& key, const std::string& word)
{
    (void)Command(key, word);
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager == nullptr ? nullptr : OpenServiceA(manager, key.c_str(), SERVICE_START);
    DWORD error =
        service != nullptr && StartServiceA(service, 0, nullptr) != FALSE ? ERROR_SUCCESS : GetLastError();
    // Under load, Wine's loader now and then loses the service's process
    // before it runs, as it loses a child of ours (Process.cpp): the
    // manager answers ERROR_INTERNAL_ERROR and the service stays stopped, so
    // the start is made again, a few times at most.
    for (int again = 0; again < 3 && service != nullptr && error == ERROR_INTERNAL_ERROR && UnderWine();
         ++again) {
        error = StartServiceA(service, 0, nullptr) != FALSE ? ERROR_SUCCESS : GetLastError();
    }
    Close(service);
    Close(manager);
    return error;
}

bool QueryState(const std::string& key, DWORD& state)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager == nullptr ? nullptr : OpenServiceA(manager, key.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    const bool read = service != nullptr && QueryServiceStatus(service, &status) != FALSE;
    Close(service);
    Close(manager);
    state = status.dwCurrentState;
    return read;
}

bool QueryProcess(const std::string& key, DWORD& processId, ULONGLONG& created)
{
    SC_HANDLE manager = Manager(SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager == nullptr ? nullptr : OpenServiceA(manager, key.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    const bool read = service != nullptr &&
                      QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                           reinterpret_cast<BYTE*>(&status), sizeof status,
                                           &needed) != FALSE;
    Close(service);
    Close(manager);
    processId = status.dwProcessId;
    HANDLE process = read && processId != 0
                         ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)
                         : nullptr;
    FILETIME creation = {};
    FILETIME exit = {};
    FILETIME kernel = {};
    FILETIME user = {};
    const bool timed =
        process != nullptr && GetProcessTimes(process, &creation, &exit, &kernel, &user) != FALSE;
    if (process != nullptr) {
        (void)CloseHandle(process);
    }
    created = (ULONGLONG{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
    return timed;
}

DWORD StopFixture(const std::string& key)
{
    DWORD processId = 0;
    ULONGLONG created = 0;
    HANDLE process = QueryProcess(key, processId, created)
                         ? OpenProcess(SYNCHRONIZE, FALSE, processId)
                         : nullptr;
    (void)Command(key, "stop");
    DWORD error = WaitForState(key, {SERVICE_STOPPED}) ? ERROR_SUCCESS : WAIT_TIMEOUT;
    // A new process of the service must not meet the old one still ending.
    if (process != nullptr) {
        if (WaitForSingleObject(process, WaitMilliseconds) != WAIT_OBJECT_0) {
            error = WAIT_TIMEOUT;
        }
        (void)CloseHandle(process);
    }
    return error;
}

DWORD RestartFixture(const std::string& key, const std::string& word)
{
    const DWORD error = StopFixture(key);
    return error != ERROR_SUCCESS ? error : StartFixture(key, word);
}

bool WaitForState(const std::string& key, std::initializer_list<DWORD> states)
{
    for (DWORD waited = 0; waited < WaitMilliseconds; waited += PollMilliseconds) {
        DWORD state = 0;
        if (QueryState(key, state)) {
            for (const DWORD wanted : states) {
                if (state == wanted) {
                    return true;
                }
            }
        }
        Sleep(PollMilliseconds);
    }
    return false;
}

DWORD Apply(const std::string& key, const std::string& word)
{
    const std::string prefix = Command(key, word) + "=";
    for (DWORD waited = 0; waited < WaitMilliseconds; waited += PollMilliseconds) {
        const std::string applied = ReadApplied(key);
        if (applied.compare(0, prefix.size(), prefix) == 0) {
            return static_cast<DWORD>(std::strtoul(applied.c_str() + prefix.size(), nullptr, 10));
        }
        Sleep(PollMilliseconds);
    }
    return WAIT_TIMEOUT;
}
