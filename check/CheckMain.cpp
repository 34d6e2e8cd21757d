// check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]
// check_brindlepost.exe [OPTIONS] --automatic COMPUTER
//
// Brindlepost as monitoring agents run a check, in the plugin convention:
// exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, and the answer in UTF-8
// (check/Answer.h), its lines ended by LF alone, as monitoring plugins end them on every
// platform. The arguments are taken as UTF-16 and passed to the platform's
// wide calls as they are, whatever the ANSI code page. All of it is
// RunPlugin's (check/Plugin.h), which the unit tests drive through the fake.
#include "check/Plugin.h"

int wmain(int argc, wchar_t* argv[])
{
    return RunPlugin(argc, argv);
}
