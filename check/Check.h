#pragma once

#include "check/Arguments.h"
#include "common/Platform.h"

// The check, a pipeline that reads top to bottom: connect; select the
// services (check/Select.h): the names given, --include and --automatic
// become one list of records by key name, without duplicates; read them
// (check/Read.h), on a bounded pool of workers; then the caller judges each
// record (check/Judge.h) and answers from the judged records
// (check/Answer.h). It runs on a thread of its own in check_brindlepost.exe;
// a timeout's answer reads the records that are whole at that moment.

struct CheckRequest
{
    const CheckArguments* arguments;
    const WCHAR* const* wide; // the arguments as the platform takes them
    const char* const* text;  // the same arguments in UTF-8
};

// Every call the answer needs, and no other. The handles opened stay open,
// for the system to close when the process ends: no close comes before the
// answer, and one that hangs cannot turn a settled answer into a timeout.
void RunCheck(const CheckRequest& request);

// The rule the records are judged by: the arguments', and this computer's
// uptime where the check read it.
Rule RuleOf(const CheckArguments& arguments);
