#pragma once

#include "check/Arguments.h"
#include "check/Rule.h"
#include "common/Platform.h"

#include <cstddef>

// The check itself, made through the platform's wide calls
// (check/PluginControl.h): the named services, or every automatic one. It
// runs on a thread of its own in check_brindlepost.exe; what it has found so
// far can be read from the thread that waits for it at any moment, which is
// how a timeout's answer lists what was read and names the call in flight.

// The platform call the check is making.
enum class PendingCall
{
    Connecting,
    FindingName,
    OpeningService,
    ReadingState,
    ReadingConfiguration,
    Listing,
    Closing,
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

struct CheckRequest
{
    const CheckArguments* arguments;
    const WCHAR* const* wide; // the arguments as the platform takes them
    const char* const* text;  // the same arguments in UTF-8
};

// Every call the answer needs, and no other: the manager and the services
// opened stay open, for the system to close when the process ends, so that
// no close comes before the answer, and one that hangs cannot turn a
// settled answer into a timeout or hold the process after it.
void RunCheck(const CheckRequest& request);

// What was found so far; safe to call from another thread while RunCheck
// runs.
Findings CurrentFindings();

// The answer's level: the worst of every service counted.
Level WorstLevel(const Tally& tally);
