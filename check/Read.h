#pragma once

#include "check/Check.h"
#include "check/Record.h"

#include <cstddef>

// The reads, on a pool of workers. Every service-manager call is a round
// trip to the computer asked, and RPC serializes the calls of one
// connection, so what overlaps the waits is a worker with a manager handle,
// a connection, of its own. Each worker opens its own handle at once, then
// takes the next record and makes its chain of calls (open, then its
// queries), writing only that record. On another computer each worker is a
// connection and an authentication: 16 at most is the fewest that reads a
// common computer's stopped services (some 180 chains of 2 to 4 calls) at
// 150 ms a call within the default 8 s with room to spare, and no more
// than a check of one service needs: never more workers than records.
constexpr std::size_t MostWorkers = 16;

// Fewer workers than MostWorkers, for tests that follow the calls in order
// (1: one after the other).
void LimitWorkers(std::size_t most);

// The call a worker, or the check's own thread, is making.
enum class PendingCall
{
    None,
    Connecting,
    Listing,
    FindingName,
    OpeningService,
    ReadingState,
    ReadingConfiguration,
};

// The first manager handle, with the least access the mode needs: 0x1
// (connect), and 0x4 (enumerate) where the services are listed. False, with
// the whole check failed, when it cannot be opened.
bool Connect(const CheckRequest& request);
SC_HANDLE FirstManager();

// Notes the check's own thread's call (connecting, listing).
void NoteCheckCall(PendingCall call);

enum class Pass
{
    Resolve, // each name's key name
    Read,    // each record's state and configuration, as it needs
};
// Every record of [0, count) the pass is for, read by the pool; returns
// once all are read.
void ReadRecords(const CheckRequest& request, Pass pass, std::size_t count);

// What each unfinished call is about, for a timeout's answer: the call, and
// the record (or MostRecords for none).
struct InFlight
{
    PendingCall call;
    std::size_t record;
};
std::size_t CallsInFlight(InFlight* into, std::size_t most);
