#pragma once

#include "check/Arguments.h"
#include "check/Judge.h"
#include "check/Reply.h"
#include "common/Platform.h"

// What a monitoring agent reads of a check, made from the judged records
// alone (check/Judge.h): the plugin convention's exit code and its text.
// The first line is "STATE - summary", then "|" and the performance data;
// the long output, one line per service, the worst first, follows it, and
// with --per-service a last line of performance data, a label per service.
// For one name the summary is the command's own result line. Every count
// the summary says is the performance data's. Every text here is UTF-8,
// and nothing here calls the service manager, so the native unit tests
// cover all of it. One thread answers at a time: the one that claimed the
// answer.

// The reply to -h, -V or a misuse; `text` is the arguments in UTF-8.
Reply ReplyToRequest(const CheckArguments& arguments, const char* const* text);

// The answer to a check that ran to its end; `now` is the local time.
Reply ReplyToCheck(const Judged& judged, const SYSTEMTIME& now);

// The answer when the time was up: the worst level known, naming the calls
// that gave no answer and what was not read; for --list and one name,
// UNKNOWN.
Reply ReplyToTimeout(const Judged& judged);

// UNKNOWN with the platform's code, for a check that could not be made.
Reply ReplyToFailure(const char* what, unsigned long error);

// UNKNOWN with the text, its names shown as agents can show them.
Reply ReplyUnknown(const char* detail);

// A failure of one call as the answer words it: the report's label and
// description, and the system's own words where the report has none.
struct TextBuffer;
struct Failure;
void AppendFailure(TextBuffer& out, const Failure& failure, bool firstLine);

// The call a timeout names, and the phrase that follows it.
void AppendPending(TextBuffer& out, const Judged& judged, const InFlight& call);
