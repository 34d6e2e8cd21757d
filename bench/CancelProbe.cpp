// What the platform does when a thread's service-manager call in flight is
// asked to end, measured, not asserted: bench/cancel-in-flight.sh runs it
// with the manager frozen (services.exe stopped with SIGSTOP) once it says
// "ready" and tells it so with a line on standard input. Each call a check
// can be inside at its timeout is made on a thread of its own, in this
// order: a read over a connection made before the freeze, waiting for the
// manager's reply (QueryServiceStatus); a new connection, which takes the
// pipe instance the manager left listening and waits for its reply
// (OpenSCManagerW); another, which finds no instance listening and waits
// for one (OpenSCManagerW). Each is asked to end the two ways the plugin
// asks, RpcCancelThreadEx (no timeout) and then CancelSynchronousIo, and
// it prints what each ask answered and whether the call then ended within
// WatchMilliseconds. A synchronous ReadFile of an anonymous pipe, which
// CancelSynchronousIo is made for, shows the platform has the call at all.
//
//   cancel_probe.exe    (then, once it says ready: freeze, and one line in)
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace
{

constexpr DWORD InsideMilliseconds = 500;  // for the thread to be inside its call
constexpr DWORD WatchMilliseconds = 2000;  // for the call to end once asked
constexpr char ReadyLine[] = "ready: freeze the service manager, then send a line\n";

// Opened before the manager froze, so that the call inside is the read.
SC_HANDLE Service = nullptr;

enum class Inside
{
    ReadingState,   // over a connection made before the freeze
    Connecting,     // takes the instance left listening
    WaitingForPipe, // finds none listening
    ReadingPipe,
};

struct Blocked
{
    Inside inside;
    HANDLE pipe; // what ReadingPipe reads
    DWORD error; // the call's own, once it returned
};

const char* CallName(Inside inside)
{
    switch (inside) {
    case Inside::ReadingState:
        return "QueryServiceStatus, awaiting its reply";
    case Inside::Connecting:
        return "OpenSCManagerW, awaiting its reply";
    case Inside::WaitingForPipe:
        return "OpenSCManagerW, awaiting a pipe instance";
    case Inside::ReadingPipe:
        return "ReadFile of an anonymous pipe";
    }
    return "?";
}

DWORD WINAPI MakeCall(LPVOID parameter)
{
    Blocked& blocked = *static_cast<Blocked*>(parameter);
    BOOL made = FALSE;
    switch (blocked.inside) {
    case Inside::ReadingState: {
        SERVICE_STATUS status = {};
        made = QueryServiceStatus(Service, &status);
        break;
    }
    case Inside::Connecting:
    case Inside::WaitingForPipe:
        made = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT) != nullptr
                   ? TRUE
                   : FALSE;
        break;
    case Inside::ReadingPipe: {
        char byte = 0;
        DWORD read = 0;
        made = ReadFile(blocked.pipe, &byte, 1, &read, nullptr);
        break;
    }
    }
    blocked.error = made != FALSE ? ERROR_SUCCESS : GetLastError();
    return 0;
}

// Asks the thread's call to end one way; true once it has.
bool Ask(HANDLE thread, const Blocked& blocked, bool rpc)
{
    const ULONGLONG asked = GetTickCount64();
    char answer[64];
    if (rpc) {
        const RPC_STATUS status = RpcCancelThreadEx(thread, 0);
        (void)std::snprintf(answer, sizeof answer, "RPC status %ld", static_cast<long>(status));
    } else {
        const BOOL cancelled = CancelSynchronousIo(thread);
        (void)std::snprintf(answer, sizeof answer, "%s, error %lu", cancelled != 0 ? "TRUE" : "FALSE",
                            cancelled != 0 ? 0UL : GetLastError());
    }
    const bool ended = WaitForSingleObject(thread, WatchMilliseconds) == WAIT_OBJECT_0;
    std::printf("  %-40s %-19s %-18s then %s", CallName(blocked.inside),
                rpc ? "RpcCancelThreadEx" : "CancelSynchronousIo", answer,
                ended ? "it ended" : "still in flight");
    if (ended) {
        std::printf(" after %llu ms, error %lu\n", GetTickCount64() - asked, blocked.error);
    } else {
        std::printf(" %lu ms later\n", WatchMilliseconds);
    }
    (void)std::fflush(stdout);
    return ended;
}

// One call on a thread of its own, asked to end both ways in turn (the
// second only while it is still in flight). What is never ended stays in
// flight: the process ends without it.
void Probe(Inside inside)
{
    HANDLE writeEnd = nullptr;
    Blocked blocked{inside, nullptr, 0};
    if (inside == Inside::ReadingPipe && CreatePipe(&blocked.pipe, &writeEnd, nullptr, 0) == 0) {
        std::printf("  cannot make a pipe: %lu\n", GetLastError());
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, MakeCall, &blocked, 0, nullptr);
    if (thread == nullptr) {
        std::printf("  cannot start a thread: %lu\n", GetLastError());
        return;
    }
    if (WaitForSingleObject(thread, InsideMilliseconds) == WAIT_OBJECT_0) {
        std::printf("  %s returned before it was asked (error %lu): the manager is not frozen\n",
                    CallName(inside), blocked.error);
        return;
    }
    // No RPC call to cancel in a pipe's read.
    if (inside != Inside::ReadingPipe && Ask(thread, blocked, true)) {
        return;
    }
    (void)Ask(thread, blocked, false);
}

} // namespace

int main()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    Service = manager == nullptr ? nullptr : OpenServiceW(manager, L"PlugPlay", SERVICE_QUERY_STATUS);
    if (Service == nullptr) {
        std::printf("cannot open PlugPlay through the service manager: %lu\n", GetLastError());
        return 1;
    }
    (void)std::fputs(ReadyLine, stdout);
    (void)std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return 1;
    }
    std::printf("a call in flight, asked to end (the service manager frozen):\n");
    for (const Inside inside :
         {Inside::ReadingState, Inside::Connecting, Inside::WaitingForPipe, Inside::ReadingPipe}) {
        Probe(inside);
    }
    (void)std::fflush(stdout);
    // Threads are still inside calls that never return: no exit that waits for them.
    (void)TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
