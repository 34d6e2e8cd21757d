// Counts, through the fake platform, the service-control requests and closes
// that one check makes on each of its paths.
#include "probe/Probe.h"
#include "tests/fake/Fake.h"

#include <cstdio>
#include <string>

namespace
{

struct Path
{
    const char* name;
    FakeOutcome FakeScript::*failing;
};

const Path Paths[] = {
    {"service found", nullptr},
    {"open manager fails", &FakeScript::openManager},
    {"unknown name", &FakeScript::resolveKeyName},
    {"open service fails", &FakeScript::openService},
    {"query fails", &FakeScript::queryStatus},
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

int main()
{
    std::printf("%-20s %8s %6s\n", "path", "requests", "closes");
    for (const Path& path : Paths) {
        ResetFake();
        if (path.failing != nullptr) {
            Script().*path.failing = FakeOutcome{true, 5};
        }
        BeginCapture();
        RunProbe("SRV01", "Print Spooler");
        EndCapture();
        int requests = 0;
        int closes = 0;
        for (const std::string& call : Calls()) {
            if (StartsWith(call, "CloseServiceHandle")) {
                ++closes;
            } else if (!StartsWith(call, "GetLastError") && !StartsWith(call, "GetLocalTime")) {
                ++requests;
            }
        }
        std::printf("%-20s %8d %6d\n", path.name, requests, closes);
    }
    return 0;
}
