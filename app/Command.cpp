#include "app/Command.h"

#include "common/Outcome.h"
#include "probe/Probe.h"

#include <cstdio>

namespace
{

// The digit of every status stands in the ninth column.
const char* const UsageLines[] = {
    "Brindlepost \"(Computer Name)\" \"(Service Name)\"\n",
    "Return  0:Service is not active.\n",
    "        1:Service is active\n",
    "       -1:Failed.\n",
    "  Brindlepost: is this service running on that computer right now?\n",
    "  Made by the Brindlepost project.\n",
    "  Questions and bug reports: the Brindlepost issue tracker.\n",
};

void WriteUsage()
{
    for (const char* line : UsageLines) {
        std::printf("%s", line);
    }
}

} // namespace

int RunCommand(int argc, char* argv[])
{
    // The command's own name counts: a check needs two more. Any after the
    // second are ignored.
    if (argc < 3) {
        WriteUsage();
        return ExitFailed;
    }
    return RunProbe(argv[1], argv[2]);
}
