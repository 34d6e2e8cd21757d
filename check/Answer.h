#pragma once

#include "check/Arguments.h"
#include "check/Check.h"
#include "common/Platform.h"

// What a monitoring agent reads of a check: the plugin convention's exit
// code and its text. The first line is "STATE - summary", then "|" and the
// performance data; the long output, one line per service, the worst first,
// follows it. For one name the summary is the command's own result line.
// Every text here is UTF-8, and nothing here calls the platform, so the
// native unit tests cover all of it.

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
// a buffer of the function that made it until it is called again; the
// settled answer and a timeout's each have their own, as different threads
// make them.
struct Reply
{
    int code;
    const char* text;
};

// The reply to -h, -V or a misuse.
Reply ReplyToRequest(const CheckArguments& arguments);

// The answer to a check that ran to its end; `text` holds the arguments in
// UTF-8, `now` is the local time of the answer.
Reply ReplyToCheck(const CheckArguments& arguments, const char* const* text,
                   const Findings& findings, const SYSTEMTIME& now);

// UNKNOWN, naming the call that gave no answer and the time waited, with
// what was read before it.
Reply ReplyToTimeout(const CheckArguments& arguments, const char* const* text,
                     const Findings& findings);

// UNKNOWN with the platform's code, for a check that could not be made.
Reply ReplyToFailure(const char* what, unsigned long error);

// UNKNOWN with the text, its names shown as agents can show them.
Reply ReplyUnknown(const char* detail);
