#pragma once

#include "check/Capacity.h"
#include "common/Platform.h"
#include "win32/Services.h"

#include <atomic>
#include <cstddef>

// One record per service the check is about, whatever selected it: the
// stages of the check fill it in turn (check/Select.h, check/Read.h), one
// function judges it (check/Judge.h), and the answer is made from the
// judged records alone (check/Answer.h).

// What the record is about, beside a service: a name that may turn out to
// be none, or an --include pattern that matched none.
enum class Origin : unsigned char
{
    Named,    // a NAME argument
    Listed,   // a service of the listing: --include, --automatic, --list
    Unmatched // an --include pattern that matched no service
};

// Where a record's reading stands. A record is whole once its outcome is
// past NotRead: a timeout's answer reads only those.
enum class Outcome
{
    NotRead,
    Read,      // the state, and whatever else it needed
    Missing,   // no service has the name, or no service matched the pattern
    Failed,    // a call failed: `failure` says which
    Duplicate, // another record is about the same service
};

// Why a service, or the whole check, could not be checked: the failed
// call's label, the table of the report's wording its code is described
// by, and the code.
struct Failure
{
    const char* label;
    int table; // a ProbeStep
    DWORD code;
};

constexpr DWORD StartTypeNotRead = 0xFFFFFFFF;

// What a worker has to read of the service.
struct Needs
{
    bool resolve;      // a name: its key name first
    bool status;       // its state (a listed one has it already)
    bool startType;    // its configuration's start type
    bool startTypeShown; // only shown: a failure to read it leaves it unread
    bool startFlags;   // triggers and delayed start, where automatic and stopped
    bool delayedFlag;  // delayed start, where automatic (--start-type tells it apart)
    bool allFlags;     // triggers and delayed start whatever its state (--list)
};

struct ServiceRecord
{
    // Selected.
    const WCHAR* key;     // the key name; for a name, once resolved
    const WCHAR* display; // the display name, where listed (else nullptr)
    Origin origin;
    int argument;         // the NAME or --include argument, or -1
    int offset;           // where the pattern begins in that argument
    bool included;        // an --include pattern took it
    bool excluded;        // an --exclude pattern matched it
    bool asKey;           // a name no display name has, taken as a key name
    Needs needs;
    // Read, by one worker, before `outcome` says so.
    Flag triggers;
    Flag delayed;
    DWORD currentState;
    DWORD exitCode;
    DWORD specificExitCode;
    DWORD startType; // StartTypeNotRead unless read
    Failure failure;
    std::atomic<Outcome> outcome;
};

// The whole check's state, in one place.
struct CheckState
{
    // Set before the check begins.
    int computer; // the argument
    // The records selected so far: [0, count) are whole as selected.
    std::atomic<std::size_t> count;
    // Set once the selection is whole: the counts of what was left out.
    std::atomic<bool> selected;
    unsigned perUser; // per-user services and templates, not counted
    // The whole check failed: the manager refused, or would not list.
    std::atomic<bool> failed;
    Failure failure;
    // This computer's uptime, where the check is about it.
    bool uptimeKnown;
    ULONGLONG uptimeMilliseconds;
};

// More records than any check can hold: every name a command line can
// pass, and every service a listing can.
constexpr std::size_t MostRecords = MostArguments + MostListedServices;

ServiceRecord* Records();
CheckState& State();
// Empties the records and the state, for the next check.
void BeginRecords();

// A record as selected, made visible to the timeout's answer once whole.
ServiceRecord& NewRecord();
void PublishRecords(std::size_t count);
