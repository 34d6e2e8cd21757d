// What pool_bench measures the plugin's --automatic against: the same reads
// one after another, on one connection, in a process of their own. Connect
// (connect and enumerate), list the Win32 services with their states, then
// for each one not running open it for its configuration and read its start
// type, and for each of those that starts automatically its triggers and,
// without triggers, its delayed start (a level the platform lacks, as Wine 8
// does, asked once and then no more), as check_brindlepost.exe --automatic
// reads them. Closes nothing: the plugin's process ends with its handles
// open, and so does this one. Prints what it read; exits 2 when an
// automatic service is not running, 0 when none is, 3 when it could not
// read, as the plugin would.
//
//   serial_reads.exe [COMPUTER]
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr int ExitOk = 0;
constexpr int ExitCritical = 2;
constexpr int ExitUnknown = 3;
constexpr DWORD FirstListBytes = 64 * 1024;
constexpr DWORD FirstConfigBytes = 8 * 1024;

// The level's first DWORD (the trigger count, the delayed-start flag), or
// false when the platform lacks the level, which is then not asked again.
bool FirstWord(SC_HANDLE service, DWORD level, bool& lacking, std::vector<BYTE>& buffer, DWORD& word)
{
    word = 0;
    if (lacking) {
        return false;
    }
    for (;;) {
        DWORD needed = 0;
        if (QueryServiceConfig2W(service, level, buffer.data(), static_cast<DWORD>(buffer.size()),
                                 &needed) != FALSE) {
            std::memcpy(&word, buffer.data(), sizeof word);
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
            buffer.resize(needed);
            continue;
        }
        lacking = lacking || error == ERROR_INVALID_LEVEL;
        return false;
    }
}

// The service's start type, into `startType`; false when it cannot be read.
bool StartType(SC_HANDLE service, std::vector<BYTE>& buffer, DWORD& startType)
{
    for (;;) {
        DWORD needed = 0;
        auto* configuration = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (QueryServiceConfigW(service, configuration, static_cast<DWORD>(buffer.size()), &needed) !=
            FALSE) {
            startType = configuration->dwStartType;
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
            return false;
        }
        buffer.resize(needed);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const std::wstring computer =
        argc > 1 ? std::wstring(argv[1], argv[1] + std::strlen(argv[1])) : std::wstring();
    SC_HANDLE manager = OpenSCManagerW(computer.c_str(), SERVICES_ACTIVE_DATABASEW,
                                       SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        std::printf("serial_reads: cannot connect (%lu)\n", GetLastError());
        return ExitUnknown;
    }
    // Windows gives what fits and a resume handle; Wine 8 all or nothing.
    std::vector<ENUM_SERVICE_STATUS_PROCESSW> listed;
    std::vector<ENUM_SERVICE_STATUS_PROCESSW> room(FirstListBytes / sizeof room[0]);
    std::vector<std::vector<ENUM_SERVICE_STATUS_PROCESSW>> kept;
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        const auto bytes = static_cast<DWORD>(room.size() * sizeof room[0]);
        const BOOL done = EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                SERVICE_STATE_ALL, reinterpret_cast<BYTE*>(room.data()),
                                                bytes, &needed, &returned, &resume, nullptr);
        if (done == FALSE && (GetLastError() != ERROR_MORE_DATA || (returned == 0 && needed <= bytes))) {
            std::printf("serial_reads: cannot list the services (%lu)\n", GetLastError());
            return ExitUnknown;
        }
        if (done == FALSE && returned == 0) {
            room.resize(needed / sizeof room[0] + 1);
            continue;
        }
        listed.insert(listed.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(returned));
        if (done != FALSE) {
            break;
        }
        // The names of this part stay where the platform laid them, in
        // the storage the vector moves on with; the next part gets new room.
        kept.push_back(std::move(room));
        room.assign(FirstListBytes / sizeof room[0], ENUM_SERVICE_STATUS_PROCESSW{});
    }
    std::vector<BYTE> config(FirstConfigBytes);
    bool triggersLacking = false;
    bool delayedLacking = false;
    unsigned read = 0;
    unsigned automatic = 0;
    unsigned failed = 0;
    for (const ENUM_SERVICE_STATUS_PROCESSW& service : listed) {
        if (service.ServiceStatusProcess.dwCurrentState == SERVICE_RUNNING) {
            continue;
        }
        ++read;
        SC_HANDLE opened = OpenServiceW(manager, service.lpServiceName, SERVICE_QUERY_CONFIG);
        DWORD startType = 0;
        if (opened == nullptr || !StartType(opened, config, startType)) {
            ++failed;
            continue;
        }
        if (startType != SERVICE_AUTO_START) {
            continue;
        }
        DWORD word = 0;
        const bool triggers =
            FirstWord(opened, SERVICE_CONFIG_TRIGGER_INFO, triggersLacking, config, word) && word != 0;
        if (!triggers) {
            (void)FirstWord(opened, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, delayedLacking, config, word);
            ++automatic;
        }
    }
    std::printf("serial_reads: %zu services listed, %u not running read one after another, "
                "%u of them automatic without triggers, %u not read\n",
                listed.size(), read, automatic, failed);
    if (failed > 0) {
        return ExitUnknown;
    }
    return automatic > 0 ? ExitCritical : ExitOk;
}
