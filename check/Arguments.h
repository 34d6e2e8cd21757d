#pragma once

#include "check/Capacity.h"
#include "check/Judge.h"

#include <cstddef>

struct TextBuffer;

// What the agent asked for, read from the arguments as UTF-8. Names and
// patterns are given as the positions of their arguments, so that the check
// can take each in UTF-16 and the answer in UTF-8 from the same place.

enum class Request
{
    Check,
    Help,
    Version,
    Misuse, // the usage, with what was wrong
};

enum class Mode
{
    Named,     // COMPUTER NAME [NAME...], or --include PATTERN COMPUTER [NAME...]
    Automatic, // --automatic COMPUTER
    List,      // --list COMPUTER: every service, as JSON
};

// Under check_nrpe's default of 10 s, so the agent hears our UNKNOWN naming
// the call rather than its own timeout; an hour is longer than any agent
// waits for a check.
constexpr unsigned DefaultTimeoutSeconds = 8;
constexpr unsigned LongestTimeoutSeconds = 3600;
// Windows starts delayed services about two minutes after the automatic
// ones; a quarter of an hour leaves room for a slow boot.
constexpr unsigned DefaultBootGraceMinutes = 15;
constexpr unsigned LongestBootGraceMinutes = 1440;
// --min-uptime: a running service younger than this is WARNING; a day of
// warnings after a restart is more than any engine needs to see one.
constexpr unsigned LongestMinUptimeMinutes = 1440;

// A pattern's place: the argument, and where in it the pattern begins
// (after "-x" or "--exclude=" when it came joined to its option; those are
// ASCII, so the place is the same in UTF-8 and in UTF-16). Small, as a
// command line can hold thousands.
struct ArgumentPart
{
    unsigned short argument;
    unsigned short offset;
};
static_assert(MostArguments <= 65535, "an argument's place fits its field");

// What was asked, as a value that owns what it holds: the check takes it
// from here to its answer through parameters alone.
struct CheckArguments
{
    Request request;
    const char* problem;    // for Misuse: what was wrong
    bool offendingGiven;    // and the argument, or the part of one, it was about
    ArgumentPart offending;
    unsigned timeoutSeconds;
    Mode mode;
    Expectation expectation;
    unsigned bootGraceMinutes;
    int computer;  // where the computer's name stands
    int firstName; // where the names begin, nameCount of them
    int nameCount;
    ArgumentPart excludes[MostArguments]; // where each --exclude pattern stands
    int excludeCount;
    ArgumentPart includes[MostArguments]; // where each --include pattern stands
    int includeCount;
    StateLevel states[MostArguments]; // each --state, in the order given
    int stateCount;
    Level missing; // a name or --include pattern that is no service
    Level empty;   // --empty: a check that nothing was left to check
    unsigned allowedStarts; // --start-type's StartTypeBits; 0 when not given
    unsigned minUptimeMinutes; // --min-uptime; 0 when not given
    bool problems;          // --problems: long output for the services not OK only
    bool perService;        // --per-service: a performance-data label per service
};

// Options first, then the computer and, unless --automatic or --list, the
// names: one or more, or none when --include says which. argv[0] is the
// program's own name.
CheckArguments ReadArguments(int argc, const char* const argv[]);

// A misuse's words: the problem, and the argument it was about, as given.
void AppendProblem(TextBuffer& out, const CheckArguments& arguments, const char* const argv[]);

// Whether the check lists the services (--automatic, --include, --list),
// which also asks the manager for enumerate access; else it reads the names
// alone.
bool ListsServices(const CheckArguments& arguments);

// -h's text, for this version.
void AppendHelp(TextBuffer& out, const char* version);
