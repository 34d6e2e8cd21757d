// Stands in for brindlepost.exe beside a copy of check_brindlepost.exe, for
// what the real command cannot be made to do here. Its first argument says
// what to do:
//   exit N   end at once with status N, writing nothing
//   hang E   set the named event E, then write nothing and never end, as a
//            check of an unreachable computer waits out its connection
//            timeout
//   line     write "stand-in" and end with 1, as a check that found the
//            service running would
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc >= 2 && std::strncmp(argv[1], "exit ", 5) == 0) {
        std::exit(static_cast<int>(std::strtol(argv[1] + 5, nullptr, 10)));
    }
    if (argc >= 2 && std::strncmp(argv[1], "hang ", 5) == 0) {
        HANDLE running = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1] + 5);
        if (running != nullptr) {
            (void)SetEvent(running);
        }
        Sleep(INFINITE);
    }
    std::printf("stand-in\n");
    std::exit(1);
}
