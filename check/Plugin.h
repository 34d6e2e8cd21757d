#pragma once

#include "common/Platform.h"

// check_brindlepost.exe from its arguments to the end of its process, made
// through the platform's calls (services/PluginControl.h): the check on a
// thread of its own, the answer once it has settled or once the timeout is
// up, whichever comes first, written at once, and the end of the process,
// which closes nothing first. Portable, so the unit tests drive the timeout
// and the end through the fake; the exe's wmain only calls it.
//
// The process ends with TerminateProcess, which does not return for the
// process itself; the fake's does, and then this returns the code it gave.
int RunPlugin(int argc, WCHAR* argv[]);
