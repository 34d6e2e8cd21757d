// Counts, through the fake platform, the calls one check makes: the
// service-control requests and closes of brindlepost.exe's probe on each of
// its paths, and the platform calls of check_brindlepost.exe (RunPlugin,
// its arguments to its end, as the exe runs; it closes nothing) for the
// shapes bench.exe times, with the connections each opened. The fake
// answers at once, and its process clock moves only when told, which this
// never does: no timeout cuts a check short (a timeout's answer would be
// said, never counted). The counts vary only where the plugin's threads
// race: the levels Wine lacks are asked until one of them has learnt so.
//
//   count_requests.exe
//       both tables, over scripted service managers
//   count_requests.exe --here ARG... [--next ARG...]...
//       one line per check: the calls of the plugin with these arguments
//       (ASCII) over a copy of this computer's service manager as it is now
//       (its Win32 services, their states, start types, triggers and
//       delayed starts, where the platform gives them), which bench.exe
//       asks for beside each variant it times
#include "bench/Timeout.h"
#include "check/Plugin.h"
#include "probe/Probe.h"
#include "tests/fake/Fake.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Path
{
    const char* name;
    FakeOutcome FakeScript::*failing;
};

const Path Paths[] = {
    {"service found", nullptr},
    {"open manager fails", &FakeScript::openManager},
    {"unknown name", &FakeScript::resolveKeyName},
    {"open service fails", &FakeScript::openService},
    {"query fails", &FakeScript::queryStatus},
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

void CountProbePaths()
{
    std::printf("brindlepost.exe, service-control requests per check:\n");
    std::printf("  %-20s %8s %6s\n", "path", "requests", "closes");
    for (const Path& path : Paths) {
        ResetFake();
        if (path.failing != nullptr) {
            Script().*path.failing = FakeOutcome{true, 5};
        }
        BeginCapture();
        RunProbe("SRV01", "Print Spooler");
        EndCapture();
        int requests = 0;
        int closes = 0;
        for (const std::string& call : Calls()) {
            if (StartsWith(call, "CloseServiceHandle")) {
                ++closes;
            } else if (!StartsWith(call, "GetLastError") && !StartsWith(call, "GetLocalTime")) {
                ++requests;
            }
        }
        std::printf("  %-20s %8d %6d\n", path.name, requests, closes);
    }
}

// The calls the service manager answers (under Wine each is a round trip to
// services.exe, about a millisecond), in the order the table lists them.
const char* const ManagerCalls[] = {
    "OpenSCManagerW",      "EnumServicesStatusExW", "GetServiceKeyNameW",
    "OpenServiceW",        "QueryServiceStatus",    "QueryServiceConfigW",
    "QueryServiceConfig2W", "CloseServiceHandle",
};

// The plugin's own process machinery: its threads, events, waits and
// writes, which are no request of anyone.
const char* const ProcessCalls[] = {
    "GetCommandLineW", "CreateThread", "CreateEventW", "SetEvent",
    "WaitForSingleObject", "CloseHandle", "TerminateProcess", "WriteFile",
};

struct Counted
{
    int manager = 0;     // every call of ManagerCalls
    int connections = 0; // of those, OpenSCManagerW
    int closes = 0;      // of those, CloseServiceHandle
    int other = 0;       // answered in the process: the clock, the computer's name, errors
    int code = 0;        // the exit code
    bool timedOut = false;
    std::map<std::string, int> each;
};

bool Among(const std::string& function, const char* const* first, const char* const* last)
{
    return std::any_of(first, last, [&function](const char* call) { return function == call; });
}

// check_brindlepost.exe with these arguments (argv[0] aside) against the
// scripted manager, from its arguments to its end (RunPlugin), its answer
// captured; every thread it started has ended when this returns.
Counted CountCheck(const std::vector<std::string>& arguments)
{
    std::vector<FakeText> wide{Wide("check_brindlepost.exe")};
    for (const std::string& argument : arguments) {
        wide.push_back(Wide(argument));
    }
    std::vector<WCHAR*> argv;
    argv.reserve(wide.size() + 1);
    for (FakeText& argument : wide) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Counted counted;
    const std::size_t before = Calls().size();
    BeginCapture();
    counted.code = RunPlugin(static_cast<int>(wide.size()), argv.data());
    const std::string answer = EndCapture();
    // A thread still running when the fake's process object goes would end
    // this program ("terminate called without an active exception").
    JoinFakeThreads();
    counted.timedOut = AnsweredTimedOut(answer);
    for (std::size_t i = before; i < Calls().size(); ++i) {
        const std::string& call = Calls()[i];
        const std::string function = call.substr(0, call.find_first_of("( "));
        if (function == "TerminateProcess") {
            break; // what a timed-out check's threads ask later is no part of it
        }
        if (Among(function, std::begin(ProcessCalls), std::end(ProcessCalls))) {
            continue;
        }
        ++counted.each[function];
        if (Among(function, std::begin(ManagerCalls), std::end(ManagerCalls))) {
            ++counted.manager;
            counted.connections += function == "OpenSCManagerW" ? 1 : 0;
            counted.closes += function == "CloseServiceHandle" ? 1 : 0;
        } else {
            ++counted.other;
        }
    }
    return counted;
}

Counted Times(Counted counted, int times)
{
    counted.manager *= times;
    counted.connections *= times;
    counted.closes *= times;
    counted.other *= times;
    for (auto& entry : counted.each) {
        entry.second *= times;
    }
    return counted;
}

// "OpenSCManagerW 1, OpenServiceW 20, ...": the manager's calls one by one.
std::string EachCall(const Counted& counted)
{
    std::string each;
    for (const char* call : ManagerCalls) {
        const auto found = counted.each.find(call);
        if (found != counted.each.end()) {
            each += (each.empty() ? "" : ", ") + std::string(call) + " " +
                    std::to_string(found->second);
        }
    }
    return each;
}

void PrintCounted(const char* label, const Counted& counted)
{
    if (counted.timedOut) {
        std::printf("  %-46s timed out, no count\n", label);
        return;
    }
    std::printf("  %-46s %7d %5d %6d %6d %4d   %s\n", label, counted.manager, counted.connections,
                counted.closes, counted.other, counted.code, EachCall(counted).c_str());
}

// A service as the fake's, stopped ones with the code of never having run.
FakeService NeverStarted(const std::string& key, const std::string& display, DWORD state,
                         DWORD startType)
{
    FakeService service = Service(key, display, state, startType);
    service.exitCode = state == SERVICE_STOPPED ? ERROR_SERVICE_NEVER_STARTED : 0;
    return service;
}

// As bench.exe lays them out: its own fixture and 20 named ones, running.
std::vector<FakeService> BenchFixtures()
{
    std::vector<FakeService> services = {NeverStarted("BrindlepostE2EBench", "Brindlepost E2E Bench",
                                                 SERVICE_RUNNING, SERVICE_DEMAND_START)};
    for (int i = 0; i < 20; ++i) {
        services.push_back(NeverStarted("BrindlepostE2ENamed" + std::to_string(i),
                                   "Brindlepost E2E Named " + std::to_string(i), SERVICE_RUNNING,
                                   SERVICE_DEMAND_START));
    }
    return services;
}

std::vector<std::string> TwentyNames()
{
    std::vector<std::string> arguments = {""};
    for (int i = 0; i < 20; ++i) {
        arguments.push_back("Brindlepost E2E Named " + std::to_string(i));
    }
    return arguments;
}

// A service manager shaped as a fresh Wine 8 prefix lists its 16 Win32
// services: the automatic ones (Eventlog, PlugPlay) run, and so do three
// started on demand; the other 11 are stopped and none of them automatic
// (LanmanServer is disabled); the platform has no information level for
// triggers or delayed start.
std::vector<FakeService> FreshWinePrefix()
{
    std::vector<FakeService> services;
    for (const char* key : {"Eventlog", "PlugPlay"}) {
        services.push_back(NeverStarted(key, key, SERVICE_RUNNING, SERVICE_AUTO_START));
    }
    for (const char* key : {"RpcSs", "Winedevice1", "Winedevice2"}) {
        services.push_back(NeverStarted(key, key, SERVICE_RUNNING, SERVICE_DEMAND_START));
    }
    for (const char* key : {"BITS", "FontCache", "FontCache3.0.0.0", "MSIServer", "Schedule",
                            "Spooler", "StiSvc", "TermService", "Winmgmt", "wuauserv"}) {
        services.push_back(NeverStarted(key, key, SERVICE_STOPPED, SERVICE_DEMAND_START));
    }
    services.push_back(NeverStarted("LanmanServer", "Lanman Server", SERVICE_STOPPED, SERVICE_DISABLED));
    return services;
}

void AddStopped(std::vector<FakeService>& services, int count, DWORD startType)
{
    for (int i = 0; i < count; ++i) {
        services.push_back(NeverStarted("BrindlepostE2EExtra" + std::to_string(i),
                                   "Brindlepost E2E Extra " + std::to_string(i), SERVICE_STOPPED,
                                   startType));
    }
}

void CountPluginShapes()
{
    std::printf("\ncheck_brindlepost.exe, platform calls per check (RunPlugin; the closes column"
                " stays 0, as the exe closes nothing; conns: the connections, OpenSCManagerW):\n");
    std::printf("  %-46s %7s %5s %6s %6s %4s   %s\n", "shape", "manager", "conns", "closes", "other",
                "exit", "the manager's, one by one");
    std::vector<FakeService> named = BenchFixtures();

    ResetFake();
    Script().services = named;
    const Counted one = CountCheck({"", "Brindlepost E2E Bench"});
    PrintCounted("1 display name", one);
    PrintCounted("20 calls of 1 display name", Times(one, 20));
    ResetFake();
    Script().services = named;
    PrintCounted("20 display names in 1 call", CountCheck(TwentyNames()));
    ResetFake();
    Script().services = named;
    PrintCounted("1 key name", CountCheck({"", "BrindlepostE2EBench"}));
    ResetFake();
    Script().services = named;
    Script().services[0].state = SERVICE_STOPPED;
    PrintCounted("1 name, --expect stopped, stopped", CountCheck({"-e", "stopped", "", "Brindlepost E2E Bench"}));

    std::vector<FakeService> wine = FreshWinePrefix();
    wine.insert(wine.end(), named.begin(), named.end());
    ResetFake();
    Script().config2Unknown = true;
    Script().services = wine;
    PrintCounted("--automatic, fresh Wine prefix (+21 running)", CountCheck({"-a", ""}));
    std::vector<FakeService> extra = wine;
    AddStopped(extra, 1000, SERVICE_DEMAND_START);
    ResetFake();
    Script().config2Unknown = true;
    Script().services = extra;
    PrintCounted("  and 1,000 stopped, started on demand", CountCheck({"-a", ""}));
    // Where the platform knows triggers and delayed start (Windows), each
    // stopped automatic service costs those reads too.
    std::vector<FakeService> automatic = wine;
    AddStopped(automatic, 1000, SERVICE_AUTO_START);
    ResetFake();
    Script().services = automatic;
    PrintCounted("  or 1,000 stopped automatic, with levels", CountCheck({"-a", ""}));
    ResetFake();
    Script().config2Unknown = true;
    Script().services = automatic;
    PrintCounted("  or 1,000 stopped automatic, Wine's levels", CountCheck({"-a", ""}));
}

// This computer's service manager as the fake's script: every Win32
// service, its state and, read as the plugin would, its start type,
// triggers and delayed start. False when the manager cannot be read.
bool CopyThisManager()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW,
                                       SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        return false;
    }
    // Windows gives what fits of 256 KB a call and a resume handle to go on
    // from; Wine 8 all or nothing, the resume handle ignored, so a list
    // past the buffer is asked for again in one buffer of the size it said.
    constexpr std::size_t FirstListBytes = std::size_t{256} * 1024;
    std::vector<ENUM_SERVICE_STATUS_PROCESSW> list(FirstListBytes /
                                                   sizeof(ENUM_SERVICE_STATUS_PROCESSW));
    alignas(8) static BYTE config[8 * 1024];
    DWORD resume = 0;
    bool levelsKnown = true;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        const auto bytes = static_cast<DWORD>(list.size() * sizeof list[0]);
        const BOOL listed = EnumServicesStatusExW(
            manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
            reinterpret_cast<BYTE*>(list.data()), bytes, &needed, &returned, &resume, nullptr);
        if (listed == FALSE && (GetLastError() != ERROR_MORE_DATA ||
                                (returned == 0 && needed <= bytes))) {
            (void)CloseServiceHandle(manager);
            return false;
        }
        if (returned == 0 && listed == FALSE) {
            list.resize(needed / sizeof list[0] + 1);
            continue;
        }
        const ENUM_SERVICE_STATUS_PROCESSW* services = list.data();
        for (DWORD i = 0; i < returned; ++i) {
            const SERVICE_STATUS_PROCESS& status = services[i].ServiceStatusProcess;
            FakeService copy;
            copy.key = services[i].lpServiceName;
            copy.display = services[i].lpDisplayName;
            copy.type = status.dwServiceType;
            copy.state = status.dwCurrentState;
            copy.exitCode = status.dwWin32ExitCode;
            copy.specificExitCode = status.dwServiceSpecificExitCode;
            SC_HANDLE service = OpenServiceW(manager, services[i].lpServiceName, SERVICE_QUERY_CONFIG);
            if (service != nullptr) {
                DWORD size = 0;
                auto* read = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config);
                if (QueryServiceConfigW(service, read, sizeof config, &size) != FALSE) {
                    copy.startType = read->dwStartType;
                }
                // Both levels begin with one DWORD: the trigger count, the
                // delayed-start flag.
                // Where the platform lacks them (Wine 8), once is enough.
                DWORD word = 0;
                if (levelsKnown && QueryServiceConfig2W(service, SERVICE_CONFIG_TRIGGER_INFO,
                                                        config, sizeof config, &size) != FALSE) {
                    std::memcpy(&word, config, sizeof word);
                    copy.triggers = word != 0;
                } else if (levelsKnown && GetLastError() == ERROR_INVALID_LEVEL) {
                    levelsKnown = false;
                }
                if (levelsKnown &&
                    QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, config,
                                         sizeof config, &size) != FALSE) {
                    std::memcpy(&word, config, sizeof word);
                    copy.delayed = word != 0;
                }
                (void)CloseServiceHandle(service);
            }
            Script().services.push_back(copy);
        }
        if (listed != FALSE) {
            break;
        }
    }
    (void)CloseServiceHandle(manager);
    Script().config2Unknown = !levelsKnown;
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    char utf8[4 * (MAX_COMPUTERNAME_LENGTH + 1)];
    if (GetComputerNameW(name, &length) != FALSE &&
        WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr) > 0) {
        Script().computerName = utf8;
    }
    Script().uptimeMilliseconds = GetTickCount64();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--here") == 0) {
        ResetFake();
        if (!CopyThisManager()) {
            (void)std::fprintf(stderr, "count_requests: cannot list this computer's services (%lu)\n",
                               GetLastError());
            return 1;
        }
        const FakeScript copy = Script();
        for (int at = 2; at <= argc;) {
            int end = at;
            while (end < argc && std::strcmp(argv[end], "--next") != 0) {
                ++end;
            }
            ResetFake();
            Script() = copy;
            const Counted counted = CountCheck(std::vector<std::string>(argv + at, argv + end));
            if (counted.timedOut) {
                std::printf("timed out, no count\n");
            } else {
                std::printf("%d manager calls (%d connections, %d closes), %d other, exit %d: %s\n",
                            counted.manager, counted.connections, counted.closes, counted.other,
                            counted.code, EachCall(counted).c_str());
            }
            at = end + 1;
        }
        return 0;
    }
    CountProbePaths();
    CountPluginShapes();
    return 0;
}
