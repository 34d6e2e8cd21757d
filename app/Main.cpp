#include "app/Command.h"

#include <cstdlib>

// Returning from main would end the process the same way; the explicit exit
// keeps the one way out in view: the status, after the runtime has written
// out what standard output still holds. -1 reaches the operating system as
// the exit code with all 32 bits set.
int main(int argc, char* argv[])
{
    std::exit(RunCommand(argc, argv));
}
