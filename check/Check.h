#pragma once

#include "check/Arguments.h"
#include "check/Findings.h"
#include "common/Platform.h"

// The check itself, made through the platform's wide calls
// (check/PluginControl.h): the named services, those --include takes, or
// every automatic one. It runs on a thread of its own in
// check_brindlepost.exe and publishes what it finds (check/Findings.h) as
// it goes.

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
