/*
 * Checks the text written by WriteResultLine and WriteFailureReport, called directly with no probe
 * run around them. The fixture resets the fake and starts capturing before each test; the test
 * writes, then takes the text once through Output() and compares it whole. The timestamps come
 * from the fake's scripted local time, 2000/05/04 09:03:07 unless a test sets another. Tables of
 * rows cover the timestamp, the names and verdict, and the error descriptions of each step, and a
 * last test fixes when the clock is read.
 */
#include "report/Report.h"
#include "tests/fake/Fake.h"
#include "tests/RowName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Keeps BeginCapture and EndCapture paired: a capture is opened for each test and ended exactly
// once, by Output() or else by TearDown.
class ReportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetFake();
        BeginCapture();
    }
    // Ends the capture for a test that never asked for its output, for example one that stopped
    // early, so that it does not run on into the next test.
    void TearDown() override
    {
        if (!captured) {
            EndCapture();
        }
    }
    // Ends the capture as well as returning its text, so call it once per test, after the last
    // write.
    std::string Output()
    {
        // Set first, so TearDown does not end the capture a second time.
        captured = true;
        return EndCapture();
    }

private:
    // Starts false in each test, because GoogleTest builds a new fixture object for each one.
    bool captured = false;
};

// The timestamp: the year as it is, the other five fields two digits wide.
struct TimestampCase
{
    const char* name;
    friend void PrintTo(const TimestampCase& row, std::ostream* out) { *out << row.name; }
    // The fields run year, month, day of the week, day, hour, minute, second, milliseconds. The
    // third and the last do not appear in the prefix.
    SYSTEMTIME time;
    // The expected timestamp, with the colon that ends it.
    const char* prefix;
};

class TimestampTest : public ReportTest, public testing::WithParamInterface<TimestampCase>
{
};

// Runs both writers under one scripted time, so the result line and the failure detail must format
// it alike.
TEST_P(TimestampTest, PrefixesTheResultLineAndTheFailureDetail)
{
    Script().localTime = GetParam().time;
    WriteResultLine("SRV01", "Print Spooler", Verdict::Active);
    WriteFailureReport(ProbeStep::OpenManager, ERROR_ACCESS_DENIED);
    const std::string prefix = GetParam().prefix;
    // The prefix appears twice, not three times: the headline carries no timestamp.
    EXPECT_EQ(Output(), prefix + "\"SRV01.Print Spooler\" is active.\n" +
                            "Brindlepost is failed.\n" + prefix +
                            "OpenSCManager Error(The requested access was denied(5))\n");
}

// In the first row 2000, 1, 3, 5 becomes 2000/01/05: the 3 is the day of the week and is passed
// over. Its 999 milliseconds are dropped, not rounded, so the second stays 09. Year 7 is written
// as "7" with no zeros in front, and 65535, the most a WORD holds, keeps all five digits.
INSTANTIATE_TEST_SUITE_P(
    Report, TimestampTest,
    testing::Values(
        TimestampCase{"SingleDigitFieldsArePadded", {2000, 1, 3, 5, 7, 8, 9, 999},
                      "2000/01/05 07:08:09:"},
        TimestampCase{"TwoDigitFieldsStandAsTheyAre", {2026, 12, 5, 31, 23, 59, 58, 0},
                      "2026/12/31 23:59:58:"},
        TimestampCase{"ShortYearIsNotPadded", {7, 2, 0, 3, 0, 0, 0, 0}, "7/02/03 00:00:00:"},
        TimestampCase{"WidestYearIsWrittenWhole", {65535, 6, 0, 9, 4, 5, 6, 0},
                      "65535/06/09 04:05:06:"}),
    RowName<TimestampCase>);

// The names are data, never format: %, quotes and full stops pass unchanged.
struct ResultLineCase
{
    const char* name;
    friend void PrintTo(const ResultLineCase& row, std::ostream* out) { *out << row.name; }
    const char* computerName;
    const char* serviceName;
    Verdict verdict;
    // The whole line expected, timestamp and newline included.
    const char* line;
};

class ResultLineTest : public ReportTest, public testing::WithParamInterface<ResultLineCase>
{
};

// Leaves the clock at its default, so the rows differ only in names and verdict.
TEST_P(ResultLineTest, WritesTheNamesAsPassedAndTheVerdict)
{
    WriteResultLine(GetParam().computerName, GetParam().serviceName, GetParam().verdict);
    EXPECT_EQ(Output(), GetParam().line);
}

// Two empty names still leave the quotes and the full stop between them, as "\".\"". In the last
// row the byte 0xE9 must come out as the same single byte, with no conversion; the backslash after
// \xE9 in the expected text also ends the hex escape, which would otherwise take in any hex digits
// that followed.
INSTANTIATE_TEST_SUITE_P(
    Report, ResultLineTest,
    testing::Values(
        ResultLineCase{"Active", "SRV01", "Print Spooler", Verdict::Active,
                       "2000/05/04 09:03:07:\"SRV01.Print Spooler\" is active.\n"},
        ResultLineCase{"NotActive", "SRV01", "Print Spooler", Verdict::NotActive,
                       "2000/05/04 09:03:07:\"SRV01.Print Spooler\" is not active.\n"},
        ResultLineCase{"FormatDirectivesStayLiteral", "%s%n%x", "%d %p %%", Verdict::Active,
                       "2000/05/04 09:03:07:\"%s%n%x.%d %p %%\" is active.\n"},
        ResultLineCase{"QuotesAndFullStopsAreNotEscaped", "srv.corp.local", "My \"Fast\" Svc.",
                       Verdict::NotActive,
                       "2000/05/04 09:03:07:\"srv.corp.local.My \"Fast\" Svc.\" is not active.\n"},
        ResultLineCase{"EmptyNames", "", "", Verdict::Active,
                       "2000/05/04 09:03:07:\".\" is active.\n"},
        ResultLineCase{"EightBitBytesPassThrough", "SRV01", "Caf\xE9", Verdict::Active,
                       "2000/05/04 09:03:07:\"SRV01.Caf\xE9\" is active.\n"}),
    RowName<ResultLineCase>);

// Each step's label, and each code looked up in that step's table only.
struct FailureCase
{
    const char* name;
    friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
    // Selects both the label and the set of descriptions.
    ProbeStep step;
    DWORD errorCode;
    // The text after the timestamp, without the newline the test adds.
    const char* detail;
};

class FailureReportTest : public ReportTest, public testing::WithParamInterface<FailureCase>
{
};

// The headline and the timestamp are the same for all rows, so a row states only its label,
// description and code.
TEST_P(FailureReportTest, WritesHeadlineThenStepDescriptionAndCode)
{
    WriteFailureReport(GetParam().step, GetParam().errorCode);
    EXPECT_EQ(Output(), std::string("Brindlepost is failed.\n2000/05/04 09:03:07:") +
                            GetParam().detail + "\n");
}

// Above the largest signed 32-bit value, so it is printed as 0x80000005 - 0x100000000 =
// -2147483643. Its low bits equal code 5, which is described, so the rows using it also show that
// the whole value is looked up.
constexpr DWORD TopBitSet = 0x80000005;

// 5, 87 and 1065 have descriptions at this step. 6 and 1060 are described at other steps but must
// stay unknown here, and 0 gets no special treatment as a success.
INSTANTIATE_TEST_SUITE_P(
    OpenManager, FailureReportTest,
    testing::Values(
        FailureCase{"AccessDenied", ProbeStep::OpenManager, 5,
                    "OpenSCManager Error(The requested access was denied(5))"},
        FailureCase{"InvalidParameter", ProbeStep::OpenManager, 87,
                    "OpenSCManager Error(A specified parameter is invalid(87))"},
        FailureCase{"DatabaseDoesNotExist", ProbeStep::OpenManager, 1065,
                    "OpenSCManager Error(The specified database does not exist(1065))"},
        FailureCase{"InvalidHandleIsUnknownHere", ProbeStep::OpenManager, 6,
                    "OpenSCManager Error(Unknown Error(6))"},
        FailureCase{"ServiceDoesNotExistIsUnknownHere", ProbeStep::OpenManager, 1060,
                    "OpenSCManager Error(Unknown Error(1060))"},
        FailureCase{"NetworkPathNotFound", ProbeStep::OpenManager, 53,
                    "OpenSCManager Error(Unknown Error(53))"},
        FailureCase{"CodeZero", ProbeStep::OpenManager, 0, "OpenSCManager Error(Unknown Error(0))"},
        FailureCase{"TopBitSetIsNegative", ProbeStep::OpenManager, TopBitSet,
                    "OpenSCManager Error(Unknown Error(-2147483643))"}),
    RowName<FailureCase>);

// This label has no " Error" before the bracket, unlike those of the other steps. 87 is described
// for the manager but not here, and 0xFFFFFFFF is printed as -1.
INSTANTIATE_TEST_SUITE_P(
    ResolveKeyName, FailureReportTest,
    testing::Values(
        FailureCase{"AccessDenied", ProbeStep::ResolveKeyName, 5,
                    "GetServiceKeyName(The specified service control manager database handle does "
                    "not have access to the service(5))"},
        FailureCase{"InvalidHandle", ProbeStep::ResolveKeyName, 6,
                    "GetServiceKeyName(The specified handle is invalid(6))"},
        FailureCase{"InvalidName", ProbeStep::ResolveKeyName, 123,
                    "GetServiceKeyName(The specified service name is invalid(123))"},
        FailureCase{"ServiceDoesNotExist", ProbeStep::ResolveKeyName, 1060,
                    "GetServiceKeyName(The specified service does not exist(1060))"},
        FailureCase{"InvalidParameterIsUnknownHere", ProbeStep::ResolveKeyName, 87,
                    "GetServiceKeyName(Unknown Error(87))"},
        FailureCase{"InsufficientBuffer", ProbeStep::ResolveKeyName, 122,
                    "GetServiceKeyName(Unknown Error(122))"},
        FailureCase{"CodeZero", ProbeStep::ResolveKeyName, 0, "GetServiceKeyName(Unknown Error(0))"},
        FailureCase{"AllBitsSetIsMinusOne", ProbeStep::ResolveKeyName, 0xFFFFFFFF,
                    "GetServiceKeyName(Unknown Error(-1))"}),
    RowName<FailureCase>);

// Describes the same four codes as the key name lookup, under its own label. 1065 belongs to the
// manager's descriptions and stays unknown here.
INSTANTIATE_TEST_SUITE_P(
    OpenService, FailureReportTest,
    testing::Values(
        FailureCase{"AccessDenied", ProbeStep::OpenService, 5,
                    "OpenService Error(The specified service control manager database handle does "
                    "not have access to the service(5))"},
        FailureCase{"InvalidHandle", ProbeStep::OpenService, 6,
                    "OpenService Error(The specified handle is invalid(6))"},
        FailureCase{"InvalidName", ProbeStep::OpenService, 123,
                    "OpenService Error(The specified service name is invalid(123))"},
        FailureCase{"ServiceDoesNotExist", ProbeStep::OpenService, 1060,
                    "OpenService Error(The specified service does not exist(1060))"},
        FailureCase{"DatabaseDoesNotExistIsUnknownHere", ProbeStep::OpenService, 1065,
                    "OpenService Error(Unknown Error(1065))"},
        FailureCase{"CodeZero", ProbeStep::OpenService, 0, "OpenService Error(Unknown Error(0))"}),
    RowName<FailureCase>);

// The status query shares the open's label and has a shorter table.
INSTANTIATE_TEST_SUITE_P(
    QueryStatus, FailureReportTest,
    testing::Values(
        FailureCase{"AccessDenied", ProbeStep::QueryStatus, 5,
                    "OpenService Error(The specified service control manager database handle does "
                    "not have access to the service(5))"},
        FailureCase{"InvalidHandle", ProbeStep::QueryStatus, 6,
                    "OpenService Error(The specified handle is invalid(6))"},
        FailureCase{"ServiceDoesNotExistIsUnknownHere", ProbeStep::QueryStatus, 1060,
                    "OpenService Error(Unknown Error(1060))"},
        FailureCase{"InvalidNameIsUnknownHere", ProbeStep::QueryStatus, 123,
                    "OpenService Error(Unknown Error(123))"},
        FailureCase{"InvalidParameterIsUnknownHere", ProbeStep::QueryStatus, 87,
                    "OpenService Error(Unknown Error(87))"},
        FailureCase{"CodeZero", ProbeStep::QueryStatus, 0, "OpenService Error(Unknown Error(0))"},
        FailureCase{"TopBitSetIsNegative", ProbeStep::QueryStatus, TopBitSet,
                    "OpenService Error(Unknown Error(-2147483643))"}),
    RowName<FailureCase>);

// The clock is read for each report at the moment its timestamp is written:
// after the failure headline, not before it.
TEST_F(ReportTest, ReadsTheClockWhenTheTimestampIsWritten)
{
    // Kept as one string because it serves twice: as the start of the expected output, and through
    // its length, 97, as the offset of the second clock read.
    const std::string failure =
        "Brindlepost is failed.\n"
        "2000/05/04 09:03:07:OpenService Error(The specified handle is invalid(6))\n";
    WriteFailureReport(ProbeStep::QueryStatus, ERROR_INVALID_HANDLE);
    // Moves the clock between the two reports, so a time kept from the first would show as 07 in
    // the second.
    Script().localTime.wSecond = 8;
    WriteResultLine("A", "B", Verdict::NotActive);
    EXPECT_EQ(Output(), failure + "2000/05/04 09:03:08:\"A.B\" is not active.\n");
    // The first read comes at 23, just after the headline, and the second at 97, when the whole
    // failure report is out. Exactly two entries also means one read per report.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "GetLocalTime @" + std::to_string(sizeof "Brindlepost is failed.\n" - 1),
                           "GetLocalTime @" + std::to_string(failure.size())}));
}

} // namespace
