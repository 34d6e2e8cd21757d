/*
 * Runs RunProbe from start to finish against scripted operations and compares its status, its
 * output and the calls it made. A test changes Script() where the defaults do not suit it, then
 * runs Check, then reads Calls(). An expected call ends with the amount of output written by then,
 * so one list comparison fixes both the order of the calls and their place before or after the
 * text. Script and call list outlive a single test, so the fixture resets the fake before each
 * one.
 */
#include "common/Outcome.h"
#include "probe/Probe.h"
#include "tests/fake/Fake.h"
#include "tests/RowName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using CallList = std::vector<std::string>;

constexpr char Headline[] = "Brindlepost is failed.\n";
// Less one for the terminating NUL, which is never written: 23 characters, the newline included.
constexpr std::size_t HeadlineSize = sizeof Headline - 1;

// Builds an entry in the form the fake records, the call and then the output size at that moment:
// At("GetLastError", 0) gives "GetLastError @0".
std::string At(const std::string& call, std::size_t outputSoFar)
{
    return call + " @" + std::to_string(outputSoFar);
}

// The calls every check begins with, none of them after any output.
const std::string OpenManager = At(R"(OpenSCManagerA("SRV01", "ServicesActive", 4))", 0);
// The display name goes in together with the buffer size, 256.
const std::string ResolveKeyName = At("GetServiceKeyNameA(manager, \"Print Spooler\", 256)", 0);
// Opens by "Spooler", the key name the lookup returned, not by the display name "Print Spooler".
const std::string OpenService = At("OpenServiceA(manager, \"Spooler\", 4)", 0);
const std::string QueryStatus = At("QueryServiceStatus(service)", 0);
// Expected straight after the failed call and ahead of the closes, because a close may replace the
// last error.
const std::string LastError = At("GetLastError", 0);
// At offset 0 the handles are already closed when the headline is written. After a success the
// same closes carry the length of the result line instead.
const std::string CloseServiceBeforeReport = At("CloseServiceHandle(service)", 0);
const std::string CloseManagerBeforeReport = At("CloseServiceHandle(manager)", 0);
// "GetLocalTime @23": the headline is out before the clock is read for the detail line.
const std::string ClockAfterHeadline = At("GetLocalTime", HeadlineSize);

// What one run leaves to compare, apart from the calls, which stay in the fake.
struct Checked
{
    int status;
    std::string output;
};

// Runs the probe once with its output captured. The default names are the ones written into the
// expected calls above, so a test that passes others cannot use those constants for the calls that
// carry a name.
Checked Check(const char* computerName = "SRV01", const char* serviceName = "Print Spooler")
{
    BeginCapture();
    const int status = RunProbe(computerName, serviceName);
    return Checked{status, EndCapture()};
}

// Gives each test a freshly reset fake; the row-driven fixtures below build on it.
class ProbeTest : public testing::Test
{
protected:
    void SetUp() override { ResetFake(); }
};

// A failed step: its own code reported (though the close that follows
// changes the last error), what was opened closed before the report, service
// handle first, and no later step attempted.
struct StepFailure
{
    // Identifies the row in failure messages, through PrintTo.
    const char* name;
    friend void PrintTo(const StepFailure& row, std::ostream* out) { *out << row.name; }
    // A pointer to member, so that one test body can make whichever step the row names fail.
    FakeOutcome FakeScript::*step;
    DWORD error;
    // The complete sequence expected, not just the calls of interest.
    CallList calls;
    // The text between the timestamp's colon and the final newline.
    const char* detail;
};

class StepFailureTest : public ProbeTest, public testing::WithParamInterface<StepFailure>
{
};

TEST_P(StepFailureTest, ClosesWhatWasOpenedThenReportsTheStepsOwnCode)
{
    // GetParam().step is evaluated before .* applies it, so this sets the chosen member of the
    // script and leaves the other steps at their defaults.
    Script().*GetParam().step = FakeOutcome{true, GetParam().error};
    const Checked run = Check();
    EXPECT_EQ(run.status, ExitFailed);
    // For access denied on the first step this is the headline, then "2000/05/04
    // 09:03:07:OpenSCManager Error(The requested access was denied(5))".
    EXPECT_EQ(run.output, std::string(Headline) + "2000/05/04 09:03:07:" + GetParam().detail + "\n");
    // Compares whole lists, so an extra, missing or misplaced call fails the row.
    EXPECT_EQ(Calls(), GetParam().calls);
}

// The rows go step by step, and the list of closes grows with what was opened: none, then the
// manager, then service and manager. A failed status query is reported under the "OpenService
// Error" label but has its own descriptions: 1060 is described when the open fails and is "Unknown
// Error(1060)" when the query fails.
INSTANTIATE_TEST_SUITE_P(
    Probe, StepFailureTest,
    testing::Values(
        StepFailure{"OpenManagerFailsAccessDenied", &FakeScript::openManager, ERROR_ACCESS_DENIED,
                    {OpenManager, LastError, ClockAfterHeadline},
                    "OpenSCManager Error(The requested access was denied(5))"},
        StepFailure{"OpenManagerFailsUnreachableComputer", &FakeScript::openManager, 1722,
                    {OpenManager, LastError, ClockAfterHeadline},
                    "OpenSCManager Error(Unknown Error(1722))"},
        StepFailure{"ResolveFailsServiceDoesNotExist", &FakeScript::resolveKeyName,
                    ERROR_SERVICE_DOES_NOT_EXIST,
                    {OpenManager, ResolveKeyName, LastError, CloseManagerBeforeReport, ClockAfterHeadline},
                    "GetServiceKeyName(The specified service does not exist(1060))"},
        StepFailure{"ResolveFailsInvalidName", &FakeScript::resolveKeyName, ERROR_INVALID_NAME,
                    {OpenManager, ResolveKeyName, LastError, CloseManagerBeforeReport, ClockAfterHeadline},
                    "GetServiceKeyName(The specified service name is invalid(123))"},
        StepFailure{"OpenServiceFailsAccessDenied", &FakeScript::openService, ERROR_ACCESS_DENIED,
                    {OpenManager, ResolveKeyName, OpenService, LastError, CloseManagerBeforeReport,
                     ClockAfterHeadline},
                    "OpenService Error(The specified service control manager database handle "
                    "does not have access to the service(5))"},
        StepFailure{"OpenServiceFailsDeletedMeanwhile", &FakeScript::openService,
                    ERROR_SERVICE_DOES_NOT_EXIST,
                    {OpenManager, ResolveKeyName, OpenService, LastError, CloseManagerBeforeReport,
                     ClockAfterHeadline},
                    "OpenService Error(The specified service does not exist(1060))"},
        StepFailure{"QueryFailsAccessDenied", &FakeScript::queryStatus, ERROR_ACCESS_DENIED,
                    {OpenManager, ResolveKeyName, OpenService, QueryStatus, LastError,
                     CloseServiceBeforeReport, CloseManagerBeforeReport, ClockAfterHeadline},
                    "OpenService Error(The specified service control manager database handle "
                    "does not have access to the service(5))"},
        StepFailure{"QueryFailsInvalidHandle", &FakeScript::queryStatus, ERROR_INVALID_HANDLE,
                    {OpenManager, ResolveKeyName, OpenService, QueryStatus, LastError,
                     CloseServiceBeforeReport, CloseManagerBeforeReport, ClockAfterHeadline},
                    "OpenService Error(The specified handle is invalid(6))"},
        StepFailure{"QueryFailsWithCodeOfAnotherStep", &FakeScript::queryStatus,
                    ERROR_SERVICE_DOES_NOT_EXIST,
                    {OpenManager, ResolveKeyName, OpenService, QueryStatus, LastError,
                     CloseServiceBeforeReport, CloseManagerBeforeReport, ClockAfterHeadline},
                    "OpenService Error(Unknown Error(1060))"}),
    RowName<StepFailure>);

// Only a running service and a state outside 1..7 count as active.
struct StateCase
{
    const char* name;
    friend void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }
    DWORD currentState;
    int status;
    // The end of the result line, from "is" to the full stop.
    const char* words;
};

class VerdictTest : public ProbeTest, public testing::WithParamInterface<StateCase>
{
};

// On success the line comes first, then the service handle, then the manager
// handle are closed: four requests and two closes in all.
TEST_P(VerdictTest, WritesTheLineThenClosesServiceThenManager)
{
    Script().currentState = GetParam().currentState;
    const Checked run = Check();
    // Its length is also the offset expected at both closes: 53 characters for "is active." and 57
    // for "is not active.".
    const std::string line =
        std::string("2000/05/04 09:03:07:\"SRV01.Print Spooler\" ") + GetParam().words + "\n";
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.output, line);
    // The clock is read at offset 0 because no headline comes first, and GetLastError is absent
    // because nothing failed.
    EXPECT_EQ(Calls(), (CallList{OpenManager, ResolveKeyName, OpenService, QueryStatus,
                                 At("GetLocalTime", 0), At("CloseServiceHandle(service)", line.size()),
                                 At("CloseServiceHandle(manager)", line.size())}));
}

// The named states cover 1 to 7, of which only SERVICE_RUNNING gives ExitActive. 0 and 8 sit just
// outside that range on either side, and 0xFFFFFFFF is the largest DWORD.
INSTANTIATE_TEST_SUITE_P(
    Probe, VerdictTest,
    testing::Values(StateCase{"Stopped", SERVICE_STOPPED, ExitNotActive, "is not active."},
                    StateCase{"StartPending", SERVICE_START_PENDING, ExitNotActive, "is not active."},
                    StateCase{"StopPending", SERVICE_STOP_PENDING, ExitNotActive, "is not active."},
                    StateCase{"Running", SERVICE_RUNNING, ExitActive, "is active."},
                    StateCase{"ContinuePending", SERVICE_CONTINUE_PENDING, ExitNotActive,
                              "is not active."},
                    StateCase{"PausePending", SERVICE_PAUSE_PENDING, ExitNotActive, "is not active."},
                    StateCase{"Paused", SERVICE_PAUSED, ExitNotActive, "is not active."},
                    StateCase{"ZeroIsOutOfRange", 0, ExitActive, "is active."},
                    StateCase{"EightIsOutOfRange", 8, ExitActive, "is active."},
                    StateCase{"LargestIsOutOfRange", 0xFFFFFFFF, ExitActive, "is active."}),
    RowName<StateCase>);

// The key name only opens the service; the line shows the names as passed.
TEST_F(ProbeTest, OpensByKeyNameButShowsTheNamesAsPassed)
{
    // Differs from both names passed below, so the test can tell which one reaches OpenServiceA.
    Script().keyName = "wuauserv";
    // Were the names used as a format string, %s and %n would be acted on instead of printed.
    const Checked run = Check("%s%n", "windows update");
    EXPECT_EQ(run.status, ExitActive);
    EXPECT_EQ(run.output, "2000/05/04 09:03:07:\"%s%n.windows update\" is active.\n");
    // Index 2 is the third call, after the manager is opened and the name looked up; at() throws
    // if the run stopped earlier.
    EXPECT_EQ(Calls().at(2), At("OpenServiceA(manager, \"wuauserv\", 4)", 0));
}

// The buffer holds 255 characters and the NUL; a longer key name fails the
// lookup with the platform's code, reported through the lookup's table.
TEST_F(ProbeTest, KeyNameOfBufferSizeFailsTheLookup)
{
    Script().keyName = std::string(256, 'k');
    const Checked run = Check();
    EXPECT_EQ(run.status, ExitFailed);
    // 122 is not among the codes the lookup describes, so it is reported as unknown.
    EXPECT_EQ(run.output, std::string(Headline) + "2000/05/04 09:03:07:GetServiceKeyName(Unknown Error(122))\n");
    // The service was never opened, so only the manager is closed.
    EXPECT_EQ(Calls(), (CallList{OpenManager, ResolveKeyName, LastError, CloseManagerBeforeReport,
                                 ClockAfterHeadline}));
}

// The other side of the limit: 255 characters and the NUL fill the 256 exactly.
TEST_F(ProbeTest, KeyNameOneShortOfBufferSizeOpensTheService)
{
    Script().keyName = std::string(255, 'k');
    const Checked run = Check();
    EXPECT_EQ(run.status, ExitActive);
    // The full 255 characters must arrive, which rules out a name cut short on the way.
    EXPECT_EQ(Calls().at(2), At("OpenServiceA(manager, \"" + std::string(255, 'k') + "\", 4)", 0));
}

} // namespace
