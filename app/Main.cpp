#include "app/Command.h"

#include <cstdlib>

// Every path ends through exit(), which writes out buffered output first.
// -1 reaches the operating system as the exit code with all 32 bits set.
int main(int argc, char* argv[])
{
    std::exit(RunCommand(argc, argv));
}
