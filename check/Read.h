#pragma once

#include "check/Record.h"
#include "check/Request.h"
#include "common/Platform.h"
#include "services/Services.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The reads, on a pool of connections. Each record is one item of work: a
// worker takes it and makes its whole chain of calls (a name's key name,
// the open, the state, the configuration where Select said so), writing
// that record alone and publishing it whole, so whatever stops the check
// keeps every record finished. With --min-uptime a running service's own
// process is opened too, on this computer: a call of this computer's, not
// the manager's.
//
// Every service-manager call is a round trip to the computer asked, and a
// synchronous RPC call holds its connection alone: what overlaps the waits
// is a worker with a manager handle, a connection, of its own. On another
// computer each connection is a session and an authentication, and Wine's
// manager refuses every connection once too many were left in flight. So
// the check's own thread reads on the check's own connection, and adds a
// worker, with a connection of its own, only while the work not yet taken
// would keep the connections open now busy longer than a new one costs
// (the first connection's time, and never less than WorthAConnection):
// one at a time, once the last one added has connected, decided by any
// worker between its items and by each new one once connected, so that a
// distant computer's connections grow by one a round trip. Past
// ConnectionsWhenFast only while a call takes at least SlowCall: a
// manager that answers at once (this computer) gains little from more,
// a distant one gains with each, up to MostConnections. Nothing waits for
// a worker still connecting: it holds no item.
constexpr std::size_t MostConnections = 16;
constexpr std::size_t ConnectionsWhenFast = 4;
constexpr ULONGLONG SlowCallMilliseconds = 5;
constexpr ULONGLONG WorthAConnectionMilliseconds = 50;

// The rule above, from what the check's own thread has seen: the
// connections open, the items not yet taken and those finished, the time
// since the reads began, the round trips it made in that time, and what
// its connection took to open.
struct PoolSoFar
{
    std::size_t connections;
    std::size_t most;
    std::size_t untaken;
    std::size_t finished;
    ULONGLONG elapsedMilliseconds;
    std::size_t ownCalls;
    ULONGLONG connectMilliseconds;
};
bool WorthAnotherConnection(const PoolSoFar& pool);

struct Pool;
struct Rule;

// A worker: the check's own thread is the first. Its manager handle, its
// buffer for configurations, and the call it is making, the call and its
// record in one word, so that a timeout never names one record with
// another's call.
struct Worker
{
    SC_HANDLE manager;
    ConfigBuffer buffer;
    std::atomic<std::uint64_t> call;
    Pool* pool;
    HANDLE gone; // its check's allGone, set when the last added worker ends
};

struct Pool
{
    Worker workers[MostConnections];
    std::size_t most; // MostConnections, unless a test asks for fewer
    LackingLevels lacking;
    const CheckRequest* request;
    const Rule* rule; // what a read may hang on: whether a process is old
    Selection* selection;
    // The items, [0, items) of the records; the next to take and how many
    // are finished; the workers started, and whether one is connecting.
    std::size_t items;
    std::atomic<std::size_t> next;
    std::atomic<std::size_t> done;
    std::atomic<std::size_t> started;
    std::atomic<bool> connecting;
    std::atomic<bool> addNoMore; // a worker could not start or connect
    std::atomic<std::size_t> connected; // the connections opened
    // The added workers whose threads have not ended, and an event set when
    // the last ends: one still connecting when its check has ended must be
    // gone before the pool serves the next check of the process (tests make
    // many; the exe one).
    std::atomic<std::size_t> live;
    HANDLE allGone;
    HANDLE finished; // set once every item is done
    // The check's own thread's clock: when its connection opened and took,
    // when the reads began, and the round trips it has made since.
    ULONGLONG connectMilliseconds;
    ULONGLONG began;
    std::atomic<std::size_t> ownCalls;
};

// Empties the pool for a check (`most` connections at most: 0 for
// MostConnections), once the workers of the one before it are gone.
void BeginPool(Pool& pool, const CheckRequest& request, const Rule& rule, Selection& selection,
               std::size_t most);

// The first manager handle, on the check's own thread, with the least
// access the mode needs: 0x1 (connect), and 0x4 (enumerate) where the
// services are listed. False, with the whole check failed, when it cannot
// be opened.
bool Connect(Pool& pool);
SC_HANDLE FirstManager(const Pool& pool);

// Notes the check's own thread's call (connecting, listing).
void NoteOwnCall(Pool& pool, PendingCall call);

// Every published record that needs a read, read; returns once all are
// finished, never waiting on a worker that holds none.
void ReadRecords(Pool& pool);

// The connections the pool opened, the check's own among them.
std::size_t ConnectionsOpened(const Pool& pool);

// Each unfinished call, for a timeout's answer.
std::size_t CallsInFlight(const Pool& pool, InFlight* into, std::size_t most);
