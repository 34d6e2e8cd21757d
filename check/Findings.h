#pragma once

#include "check/Rule.h"
#include "common/Platform.h"

#include <cstddef>

// What the check has found, shared between the thread that makes it and
// the one that waits for it: the check publishes each service as it is
// read, and the waiting thread may read the findings at any moment, which
// is how a timeout's answer lists what was read and names the call in
// flight. Only the check's thread writes; each record is whole before the
// count that makes it visible.

// The platform call the check is making.
enum class PendingCall
{
    Connecting,
    FindingName,
    OpeningService,
    ReadingState,
    ReadingConfiguration,
    Listing,
};

// Why a service, or the whole check, could not be checked: the failed
// call's label and the code's description in the report's wording, the code,
// and the system's own words for a code outside the report's tables.
struct Failure
{
    const char* label;
    const char* description;
    DWORD code;
    const char* message; // nullptr when the description says it
};

constexpr DWORD StartTypeNotRead = 0xFFFFFFFF;

struct ServiceResult
{
    const char* name; // as passed, the display name, or an --include pattern (UTF-8)
    const char* key;  // the key name where it differs from the name; else nullptr
    Level level;      // from the rule (check/Rule.h)
    bool checked;     // false: `failure` says why not, or `unmatched`
    bool unmatched;   // an --include pattern that matched no service
    bool showStartType;
    Excuse excuse;
    bool delayedStart;
    DWORD currentState;
    DWORD startType; // StartTypeNotRead unless it was needed
    DWORD exitCode;
    DWORD specificExitCode;
    Failure failure; // when not checked
};

// Under --automatic, `running` counts every running service the listing
// gave, whatever its start type (a running service needs no call, so its
// start type is never read); `notRunning` the automatic ones only. With
// names and --include, each counts the services checked.
struct Tally
{
    unsigned running;    // checked, and running
    unsigned notRunning; // checked, not running, and not excused
    unsigned excused;    // not running, and OK by a default
    unsigned excluded;   // left out by a pattern
    unsigned unknown;    // could not be checked
    unsigned perUser;    // per-user services and templates, not counted
    unsigned unlisted;   // beyond what the answer can list, counted only
    unsigned atLevel[4]; // by Level, every service counted, listed or not
};

struct Findings
{
    const ServiceResult* results; // in the order they were read
    std::size_t count;
    Tally tally;
    bool failed; // the whole check: the manager refused, or would not list
    Failure failure;
    Uptime uptime;
    PendingCall pending;
    const char* pendingName; // the service the pending call is about, or nullptr
    double seconds;          // since the check began
};

// Everything emptied, and the check's clock started.
void BeginFindings();

// The call about to be made, and the service it is about (or nullptr).
void Note(PendingCall call, const char* name);

// A copy of the text in UTF-8 that lives until the next check, or nullptr
// when the room for names is full.
const char* Kept(const WCHAR* text);

// A service read: with a line of its own while `listable`, else in the
// counts only.
void Publish(const ServiceResult& result, bool listable);
std::size_t PublishedCount();

// What the listing counts without a line: a running service at its level,
// a per-user one, one left out by a pattern.
void CountRunning(Level level);
void CountPerUser();
void CountExcluded();

// The whole check failed.
void FailWhole(const Failure& failure);

void NoteUptime(Uptime uptime);
Uptime UptimeOfTheComputer();

// What was found so far; safe to call from another thread while the check
// runs.
Findings CurrentFindings();

// The answer's level: the worst of every service counted.
Level WorstLevel(const Tally& tally);
