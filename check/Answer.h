#pragma once

#include <cstddef>

// What a monitoring agent reads of a check: the plugin convention's exit
// code and its text, one line "STATE - TEXT" (or the help). Nothing here
// touches the platform, so the native unit tests cover all of it. Every text
// here is UTF-8: check_brindlepost.exe converts what comes from the platform
// before it gets here.

constexpr int PluginOk = 0;
constexpr int PluginCritical = 2;
constexpr int PluginUnknown = 3;

// Under check_nrpe's default of 10 s, so the agent hears our UNKNOWN naming
// the step rather than its own timeout; an hour is longer than any agent
// waits for a check.
constexpr unsigned DefaultTimeoutSeconds = 8;
constexpr unsigned LongestTimeoutSeconds = 3600;

// The convention keeps "|" for performance data; in a line it stands for
// this instead.
constexpr char PerformanceDataSeparator = '|';
constexpr char SeparatorStandIn = '/';

enum class Request
{
    Check,
    Help,
    Version,
    Misuse, // the usage, with what was wrong
};

struct CheckArguments
{
    Request request;
    unsigned timeoutSeconds;
    const char* computerName;
    const char* serviceName;
    const char* problem; // for Misuse
};

// The platform call a check waits on when its time runs out.
enum class PendingCall
{
    Connecting,
    FindingName,
    OpeningService,
    ReadingState,
    Closing,
};

// The text to write, as it is, and the code to end with. The text lives in
// a buffer of this module's own until the next reply is made.
struct Reply
{
    int code;
    const char* text;
};

// [-t SECONDS | --timeout SECONDS | --timeout=SECONDS] [-h] [-V] [--]
// COMPUTER "SERVICE DISPLAY NAME": options first, then exactly two names.
CheckArguments ReadArguments(int argc, char* argv[]);

// The reply to -h, -V or a misuse.
Reply ReplyToRequest(const CheckArguments& arguments);

// The reply to the probe's exit status and what its report wrote (length
// bytes of text): OK or CRITICAL with the result line, UNKNOWN with the
// failure report's detail line.
Reply ReplyToProbe(int probeStatus, const char* text, std::size_t length);

// UNKNOWN, naming the call that gave no answer and the time waited.
Reply ReplyToTimeout(PendingCall pending, const char* computerName, const char* serviceName,
                     unsigned seconds);

// UNKNOWN with the platform's code, for a check that could not be made.
Reply ReplyToFailure(const char* what, unsigned long error);

// UNKNOWN with the text as it is.
Reply ReplyUnknown(const char* detail);
