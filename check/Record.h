#pragma once

#include "check/Capacity.h"
#include "common/Platform.h"
#include "services/Services.h"

#include <atomic>
#include <cstddef>

// One record per service the check is about, whatever selected it. Select
// makes it and says what must be read of it (check/Select.h); one worker
// of the pool reads it, its whole chain of calls (check/Read.h); Judge
// levels it (check/Judge.h); the answer words it (check/Answer.h).

// What the record is about, beside a service: a name that may turn out to
// be none, or an --include pattern that matched none.
enum class Origin : unsigned char
{
    Named,    // a NAME argument
    Listed,   // a service of the listing: --include, --automatic, --list
    Unmatched // an --include pattern that matched no service
};

// Where a record's reading stands. A record is whole once its outcome is
// past NotRead, stored last (release) by the one thread that read it: a
// timeout's answer reads the fields that reading fills only of records
// whose outcome it has loaded past NotRead.
enum class Outcome : unsigned char
{
    NotRead,
    Read,    // the state, and whatever else it needed
    Missing, // no service has the name, or no service matched the pattern
    Failed,  // a call failed: `failure` says which
};

// Why a service, or the whole check, could not be checked: the failed
// call's label, the table of the report's wording its code is described
// by, and the code; or, for a limit of the plugin's own, its words.
struct Failure
{
    const char* label;
    int table; // a ProbeStep
    DWORD code;
    const char* limit; // non-null: the plugin's own limit, said in these words
};

constexpr DWORD StartTypeNotRead = 0xFFFFFFFF;

// When a read is needed: the state of a name is known only once read.
enum class When : unsigned char
{
    Never,
    Always,
    NotActive, // once its state says it is not active
    UnlessOld, // unless its process is older than --min-uptime
};

// What the pool must read of a record: Select decides it, alone; Read does
// exactly this and no more.
struct Needs
{
    bool resolve;           // a name: its key name first
    bool status;            // its state (a listed one has it already)
    When startType;         // its configuration's start type
    bool startTypeShown;    // only shown: a right or a read lacking for it leaves it unread
    bool triggersIfStopped; // start triggers, where automatic and stopped
    bool delayedIfAutomatic; // delayed start, where automatic
    bool allFlags;          // triggers and delayed start whatever its state (--list)
    bool keySpelling;       // a name taken as a key name: the platform's spelling of it
    bool accountAndPath;    // its configuration's account and command line (--list)
    bool processIfRunning;  // its own process's start, where running (--min-uptime)
};

// What --min-uptime read of a running service's own process, on this
// computer: OpenProcess, then GetProcessTimes.
enum class ProcessRead : unsigned char
{
    NotRead,
    Read,      // `processStarted` is its creation time
    NoProcess, // the manager gave no process id
    Gone,      // no process had the id by then: it stopped or restarted since
    Failed,    // `processCall` failed with `processError` (a right lacking)
};

struct ServiceRecord
{
    // Selected, before the record is published: never written again.
    const WCHAR* listedKey; // a listed service's key name (else nullptr)
    const WCHAR* display;   // the display name, where listed (else nullptr)
    Origin origin;
    bool included;  // an --include pattern took it
    bool excluded;  // an --exclude pattern matched it
    int argument;   // the NAME or --include argument, or -1
    int offset;     // where the pattern begins in that argument
    Needs needs;
    // Read, by one worker, before `outcome` says so; a listed service's
    // state is the listing's, filled as it is selected.
    const WCHAR* key; // the key name: a listed one's, or a name's once resolved
    bool asKey;       // a name no display name has, taken as a key name
    Flag triggers;
    Flag delayed;
    DWORD currentState;
    DWORD exitCode;
    DWORD specificExitCode;
    DWORD startType; // StartTypeNotRead unless read
    ConfigTexts texts; // kept in the selection's configTexts, where needed
    // Its process: the listing's id or QueryServiceStatusEx's, and its
    // creation in 100 ns units since 1601 (UTC), where read.
    DWORD processId;
    ProcessRead process;
    ULONGLONG processStarted;
    const char* processCall;
    DWORD processError;
    Failure failure;
    std::atomic<Outcome> outcome;
};

// The call a worker, or the check's own thread, is making.
enum class PendingCall : unsigned char
{
    None,
    Connecting,
    Listing,
    FindingName,
    OpeningService,
    ReadingState,
    ReadingConfiguration,
    ReadingProcess,
};

// An unfinished call, for a timeout's answer: the call, and the record it
// is about (or MostRecords for none).
struct InFlight
{
    PendingCall call;
    std::size_t record;
};

// More records than any check can hold: every name a command line can
// pass, and every service a listing can.
constexpr std::size_t MostRecords = MostArguments + MostListedServices;

// What the selection made: the records, and what it left out.
struct Selection
{
    ServiceRecord records[MostRecords];
    // [0, count) are published: their selected fields are whole.
    std::atomic<std::size_t> count;
    std::size_t made; // the records made so far, published or not
    // Set, then `selected` stored: the selection is whole.
    unsigned perUser; // per-user services and templates, not counted
    std::atomic<bool> selected;
    // The whole check failed: the manager refused, or would not list.
    // `failure` is written before `failed` is stored.
    Failure failure;
    std::atomic<bool> failed;
    // The listing, where the check made one, and its services by key name
    // in any case, for a name's key to be found in (and the record each
    // became, or MostRecords).
    ServiceListing listing;
    std::size_t listedByKey[MostListedServices];
    std::size_t recordOfListed[MostListedServices];
    ListingRoom listingRoom;
    bool includeMatched[MostArguments]; // which --include patterns matched a service
    // Each name's key name, once resolved, kept for the rest of the check.
    WCHAR namedKeys[MostArguments][KeyNameUnits];
    // The accounts and command lines the records need, as the readers keep them.
    ConfigTextRoom configTexts;
};
