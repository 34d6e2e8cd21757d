#pragma once

#include "common/Platform.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A scripted stand-in for the service control manager and the clock. It
// fails the way the platform fails (null handle or zero result, with the last
// error set) and logs every call in order together with how many bytes the
// program had written to standard output by then, so a test sees calls and
// output in one sequence.
//
// It answers as a remote computer does: each OpenSCManager is a connection
// of its own, and every call that is a round trip to the computer (all the
// service manager's calls but FormatMessageW, CompareStringOrdinal,
// GetComputerNameExW, the clocks and the calls on processes) holds the
// connection of its handle alone, as the platform's synchronous RPC does,
// for the script's delay.
// Calls through one manager handle and the service handles opened through
// it are served one at a time; calls on different connections overlap.
// Every call is safe from many threads at once; a call on a handle the fake
// did not hand out fails with ERROR_INVALID_HANDLE and makes no round trip.
// Under ThreadSanitizer the fake's own locks order no two callers, and it
// orders only what the platform orders: a SetEvent before the wait that
// sees it, CreateThread before the thread starts, a thread's end before it
// is joined (tests/race proves it).

struct FakeOutcome
{
    bool fails = false;
    DWORD error = 0;
};

using FakeText = std::basic_string<WCHAR>;
// ASCII text as the platform's UTF-16; tests of other characters build
// their FakeText from code units.
FakeText Wide(const std::string& ascii);

// One service of the wide side's manager: check_brindlepost.exe lists,
// finds, opens and reads these. A handle opened without the right a call
// needs makes that call fail with ERROR_ACCESS_DENIED, as the platform does.
struct FakeService
{
    FakeText key;
    FakeText display;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD state = SERVICE_RUNNING;
    DWORD startType = SERVICE_AUTO_START;
    DWORD exitCode = 0;
    DWORD specificExitCode = 0;
    bool triggers = false;
    bool delayed = false;
    // Its process (FakeScript::processes) while it is not stopped, as the
    // listing and QueryServiceStatusEx give it; services of one process
    // share its id. 0 for none.
    DWORD processId = 0;
    // Registered without a display name, as Wine 8 keeps it: listed with a
    // null lpDisplayName, found by no display name (GetServiceKeyNameW
    // answers ERROR_SERVICE_DOES_NOT_EXIST), "" in its configuration.
    bool noDisplayName = false;
    // What QueryServiceConfigW lays out after its record, as the platform
    // does; a long one takes the answer past the first buffer.
    FakeText binaryPath;
    // The account it runs as; with noAccount, a null lpServiceStartName.
    FakeText account = Wide("LocalSystem");
    bool noAccount = false;
    // The bytes of the trigger records and their data after the head of
    // SERVICE_TRIGGER_INFO, where the service has triggers.
    DWORD triggerBytes = 0;
    FakeOutcome open;
    // Rights the caller is not granted: an open that asks for any of them
    // fails with ERROR_ACCESS_DENIED, as the platform's does.
    DWORD deniedAccess = 0;
    FakeOutcome query;
    FakeOutcome config;
    FakeOutcome config2;
};

// A service of the wide side by its names, state and start type; the rest
// as FakeService's defaults.
FakeService Service(const std::string& key, const std::string& display,
                    DWORD state = SERVICE_RUNNING, DWORD startType = SERVICE_AUTO_START);

// A process of this computer, for OpenProcess and GetProcessTimes. A handle
// opened with a right `allowed` lacks is refused with ERROR_ACCESS_DENIED,
// as another account's process refuses anything past
// PROCESS_QUERY_LIMITED_INFORMATION; an id that no process has is refused
// with ERROR_INVALID_PARAMETER, as the platform refuses one whose process
// has ended.
struct FakeProcess
{
    ULONGLONG created = 0; // 100 ns units since 1601 (UTC)
    DWORD allowed = PROCESS_QUERY_LIMITED_INFORMATION;
    FakeOutcome open;
    FakeOutcome times;
};

// 2000/05/04 09:03:07.250 UTC, in 100 ns units since 1601: the fake's
// system time, the same moment as its local time.
constexpr ULONGLONG FakeSystemTime = 126019045872500000ULL;
constexpr ULONGLONG FakeTimeUnitsPerMinute = 60ULL * 10 * 1000 * 1000;

// The shapes of a listing too long for the buffer it is given.
enum class FakeListing
{
    Partial,      // Windows: what fits of 256 KB at most, the resume handle on to the rest,
                  // and the bytes the rest needs
    AllOrNothing, // Wine 8: nothing and the bytes of the whole list, the resume handle ignored
    ResumeStuck,  // partial lists whose resume handle never moves on
};

struct FakeScript
{
    FakeOutcome openManager;
    FakeOutcome resolveKeyName;
    FakeOutcome openService;
    FakeOutcome queryStatus;
    std::string keyName;
    DWORD currentState = 0;
    SYSTEMTIME localTime = {};

    // The wide side.
    std::vector<FakeService> services;
    FakeOutcome openManagerW;
    FakeOutcome findName; // GetServiceKeyNameW, before it looks
    FakeOutcome enumerate;
    // How many services one listing call returns at most; 0 for all.
    DWORD listedPerCall = 0;
    FakeListing listing = FakeListing::Partial;
    // As Wine 8: ERROR_INVALID_LEVEL for delayed start and triggers.
    bool config2Unknown = false;
    ULONGLONG uptimeMilliseconds = 60ULL * 60 * 1000;
    // GetSystemTimeAsFileTime's answer, and the processes by id.
    ULONGLONG systemTime = FakeSystemTime;
    std::map<DWORD, FakeProcess> processes;
    std::string computerName = "SRV01"; // the NetBIOS name
    FakeText dnsHostName = Wide("srv01");
    FakeText dnsFullyQualifiedName = Wide("srv01.example.org");
    std::map<DWORD, std::string> messages;
    // Each read of the performance counter moves it on by this, at a
    // frequency of 1,000,000 a second.
    long long counterStep = 1000;
    // Called with each call as it is logged, before the fake answers it; a
    // round trip holds its connection meanwhile.
    std::function<void(const std::string&)> onCall;
    // What each round trip takes, slept in real time while it holds its
    // connection. Once TerminateProcess was called the process is gone:
    // what its threads still ask takes no time.
    ULONGLONG callDelayMilliseconds = 0;
    // The process clock (ProcessControl's GetTickCount64 and the finite
    // waits) follows real time instead of AdvanceFakeClock, so that the
    // plugin's own timeout fires as it would on a computer.
    bool realClock = false;
};

// What a close leaves as the last error: a probe that reads the error after
// closing reports this instead of the failed call's own code.
constexpr DWORD FakeCloseLastError = 0x0BADC105;

// Every operation succeeds, the key name is "Spooler", the service runs and
// the clock reads 2000/05/04 09:03:07.
// ResetFake also forgets every connection and handle and the counts below.
void ResetFake();
FakeScript& Script();
// The log, to be read once no thread of the program is calling any more;
// CallsSoFar copies it, safely, while threads still call.
const std::vector<std::string>& Calls();
std::vector<std::string> CallsSoFar();

// The connections OpenSCManagerA and OpenSCManagerW opened since ResetFake.
// The first one's handle is logged as "manager", the later ones' as
// "manager 2", "manager 3", ...
std::size_t FakeConnections();
// The most round trips that were being served at once since ResetFake: 1
// when every call went through one connection.
std::size_t FakeMostConcurrentCalls();
// The round trips waiting now for their connection, held by another call.
std::size_t FakeCallsWaiting();

// Sends standard output to a temporary file until EndCapture, which returns
// the bytes written (binary, so a newline is one byte on every platform).
void BeginCapture();
std::string EndCapture();

// --- The plugin's process (services/PluginControl.h's ProcessControl): real
// threads, and events and waits over a clock that moves only when a test
// moves it, so that a timeout happens exactly where the test says and
// nowhere else. A finite wait returns WAIT_TIMEOUT only once the clock has
// reached its end, counted from the waiting thread's last read of the
// clock; TerminateProcess records the code and returns.

// Moves the process clock on, ending the waits whose time is then up.
void AdvanceFakeClock(ULONGLONG milliseconds);

// A frozen platform: the thread that makes `call` (as the fake logs it,
// without the output count) stays inside it until ThawFake. On entering it
// moves the clock on by `milliseconds`, so the waits that time out do so
// only once that thread is inside the frozen call. Replaces Script().onCall.
void FreezeInside(const std::string& call, ULONGLONG milliseconds);
// Lets every frozen call return.
void ThawFake();
// Whether a thread is inside the frozen call now.
bool FakeFrozen();

// Waits for every thread the program under test started to end, those its
// threads started meanwhile too; call it after ThawFake, before the next
// test. It resets the process (clock, events, threads, exit code, command
// line), not the connections and counts above, which the test may still read.
void JoinFakeThreads();

// The code TerminateProcess was given, or -1 when it was not called.
long long FakeExitCode();

// What GetCommandLineW answers until JoinFakeThreads, "check_brindlepost.exe"
// by default: the arguments RunPlugin is given are the test's own.
void SetFakeCommandLine(const FakeText& line);
