#pragma once

#include "check/Arguments.h"
#include "check/Judge.h"
#include "check/Read.h"
#include "check/Record.h"
#include "common/Platform.h"

#include <cstddef>

// What a monitoring agent reads of a check: the plugin convention's exit
// code and its text, made from the judged records alone. The first line is
// "STATE - summary", then "|" and the performance data; the long output,
// one line per service, the worst first, follows it, and with
// --per-service a last line of performance data, a label per service. For
// one name the summary is the command's own result line. Every text here is
// UTF-8, and nothing here calls the service manager, so the native unit
// tests cover all of it.

constexpr int PluginOk = 0;
constexpr int PluginWarning = 1;
constexpr int PluginCritical = 2;
constexpr int PluginUnknown = 3;
static_assert(static_cast<int>(Level::Ok) == PluginOk &&
                  static_cast<int>(Level::Warning) == PluginWarning &&
                  static_cast<int>(Level::Critical) == PluginCritical &&
                  static_cast<int>(Level::Unknown) == PluginUnknown,
              "a level is its exit code");

// The text to write, as it is, and the code to end with. The text lives in
// a buffer of the function that made it until it is called again.
struct Reply
{
    int code;
    const char* text;
};

// Everything an answer is made of: the records as judged, what the
// selection left out, and, for a timeout, the calls still in flight.
struct Judged
{
    const CheckArguments* arguments;
    const char* const* text;  // the arguments in UTF-8
    const WCHAR* const* wide; // and as the platform took them
    const ServiceRecord* records;
    const Judgement* judgements;
    std::size_t count;
    const CheckState* state;
    const Rule* rule;
    double seconds; // since the check began
    // A timeout's: whether the selection was whole, and what was in flight.
    bool selected;
    const InFlight* inFlight;
    std::size_t inFlightCount;
};

// The records whole so far, each judged: all of them once the check has
// run, those the workers have finished when the time is up, with the calls
// still in flight. Made by one thread at a time: the one that answers.
Judged JudgedSoFar(const CheckRequest& request, double seconds);

// The reply to -h, -V or a misuse.
Reply ReplyToRequest(const CheckArguments& arguments);

// The answer to a check that ran to its end (--list's JSON array, see
// check/List.h); `now` is the local time.
Reply ReplyToCheck(const Judged& judged, const SYSTEMTIME& now);

// The answer when the time was up: the worst level known, naming the calls
// that gave no answer and what was not read.
Reply ReplyToTimeout(const Judged& judged);

// UNKNOWN with the platform's code, for a check that could not be made.
Reply ReplyToFailure(const char* what, unsigned long error);

// UNKNOWN with the text, its names shown as agents can show them.
Reply ReplyUnknown(const char* detail);
