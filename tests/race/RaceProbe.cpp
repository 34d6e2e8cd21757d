// race_probe ROW: two threads that race on a plain variable on purpose, and
// call the fake platform in between: the first writes it, then calls; the
// second calls once the first has (told by a relaxed atomic, which orders
// nothing), then reads it. Built with ThreadSanitizer only, and run by ctest
// once per row of tests/CMakeLists.txt's table, which says whether the race
// must be reported: yes where the platform orders nothing between the two
// calls (the fake's own locks must not order them either), no where it
// orders memory (a SetEvent and the wait that sees it, CreateThread). Linked
// with a fake whose locks order as plain locks do, every row's race goes
// unreported: what the fake would hide without its annotations.
#include "services/PluginControl.h"
#include "tests/fake/Fake.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace
{

// What the two threads race on: ThreadSanitizer's report names it.
int RacedOn = 0;
// Set once the first thread's call has returned. Relaxed, so that it orders
// nothing: the second thread's call comes after the first's in time alone.
std::atomic<bool> FirstCalled{false};

SC_HANDLE Manager[2];
SC_HANDLE ServiceOf[2];
HANDLE Event[2];

// Each row's call for each thread; the second's read comes after it.
struct Row
{
    const char* name;
    void (*first)();
    void (*second)();
};

void QueryService(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    if (ServiceControl::QueryServiceStatus(service, &status) == 0) {
        (void)std::fprintf(stderr, "race_probe: QueryServiceStatus failed\n");
    }
}

void ReadCounter()
{
    LARGE_INTEGER now = {};
    (void)ServiceControl::QueryPerformanceCounter(&now);
}

DWORD WINAPI ReadOnItsThread(LPVOID /*unused*/)
{
    std::printf("race_probe: read %d\n", RacedOn);
    return 0;
}

const Row Rows[] = {
    // Both through one connection, which serves one call at a time.
    {"one_connection", [] { QueryService(ServiceOf[0]); }, [] { QueryService(ServiceOf[0]); }},
    // Each through a connection of its own, as the pool's workers call.
    {"own_connections", [] { QueryService(ServiceOf[0]); }, [] { QueryService(ServiceOf[1]); }},
    {"clock", [] { (void)ProcessControl::GetTickCount64(); },
     [] { (void)ProcessControl::GetTickCount64(); }},
    {"counter", ReadCounter, ReadCounter},
    // Both waits time out: a timed-out wait is ordered after nothing.
    {"timed_out_wait", [] { (void)ProcessControl::WaitForSingleObject(Event[0], 0); },
     [] { (void)ProcessControl::WaitForSingleObject(Event[0], 0); }},
    // The second sees an event set, but not the one the first set.
    {"another_event", [] { (void)ProcessControl::SetEvent(Event[0]); },
     [] {
         (void)ProcessControl::SetEvent(Event[1]);
         (void)ProcessControl::WaitForSingleObject(Event[1], INFINITE);
     }},
    // The platform orders these: no race.
    {"same_event", [] { (void)ProcessControl::SetEvent(Event[0]); },
     [] { (void)ProcessControl::WaitForSingleObject(Event[0], INFINITE); }},
    {"thread_start",
     [] {
         HANDLE thread = ProcessControl::CreateThread(nullptr, 0, ReadOnItsThread, nullptr, 0, nullptr);
         (void)ProcessControl::CloseHandle(thread);
     },
     nullptr},
};

} // namespace

int main(int argc, char* argv[])
{
    const Row* row = nullptr;
    for (const Row& candidate : Rows) {
        if (argc == 2 && std::string(argv[1]) == candidate.name) {
            row = &candidate;
        }
    }
    if (row == nullptr) {
        (void)std::fprintf(stderr, "usage: race_probe ROW (one of the rows in RaceProbe.cpp)\n");
        return 2;
    }
    ResetFake();
    Script().services = {Service("Spooler", "Print Spooler"), Service("LanmanServer", "Server")};
    for (std::size_t i = 0; i < 2; ++i) {
        Manager[i] = ServiceControl::OpenSCManagerW(Wide("SRV01").c_str(),
                                                    Wide("ServicesActive").c_str(), SC_MANAGER_CONNECT);
        ServiceOf[i] = ServiceControl::OpenServiceW(
            Manager[i], Wide(i == 0 ? "Spooler" : "LanmanServer").c_str(), SERVICE_QUERY_STATUS);
        Event[i] = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    std::thread first([row] {
        RacedOn = 1;
        row->first();
        FirstCalled.store(true, std::memory_order_relaxed);
    });
    if (row->second != nullptr) {
        std::thread second([row] {
            while (!FirstCalled.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
            row->second();
            std::printf("race_probe: read %d\n", RacedOn);
        });
        second.join();
    }
    first.join();
    JoinFakeThreads();
    return 0;
}
