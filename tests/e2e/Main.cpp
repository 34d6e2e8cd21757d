// e2e_tests.exe PATH\TO\brindlepost.exe [GoogleTest flags]
//
// The end-to-end suite: the built brindlepost.exe, and the
// check_brindlepost.exe beside it, against this machine's own service
// manager, through fixture services it registers itself (tests/service,
// found beside this program), drives into every state and removes again; it
// depends on no built-in service. It needs the right to register services
// (an administrator); without it every test skips, saying so. The same
// binary runs under Wine here and on Windows; where the two differ, the test
// says so and why.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    if (argc >= 2) {
        SetExe(argv[1]);
    } else if (!GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr, "usage: e2e_tests PATH\\TO\\brindlepost.exe [GoogleTest flags]\n");
        return 2;
    }
    testing::AddGlobalTestEnvironment(new FixtureServices);
    return RUN_ALL_TESTS();
}
