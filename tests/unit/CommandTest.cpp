/*
 * Runs the command in the test's own process against the fake platform and checks its exit status,
 * its printed text and the service calls it made. Each test goes through RunWith, which resets the
 * fake, builds an argument array as main would get it and gathers the three results. Too few
 * arguments must give the usage text without a call; two or more must give one probe.
 */
#include "app/Command.h"
#include "common/Outcome.h"
#include "tests/fake/Fake.h"
#include "tests/RowName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Only the first four of the seven usage lines are fixed word for word; the rest are checked by
// their indent.
constexpr char UsageHead[] = "Brindlepost \"(Computer Name)\" \"(Service Name)\"\n"
                             "Return  0:Service is not active.\n"
                             "        1:Service is active\n"
                             "       -1:Failed.\n";

struct Outcome
{
    int status;
    std::string output;
    std::vector<std::string> calls;
};

// Takes the strings by value because argv needs writable characters, and they must live until
// RunCommand returns.
Outcome RunWith(std::vector<std::string> arguments)
{
    // Clears what an earlier run left, so the calls returned belong to this run alone.
    ResetFake();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The C standard promises main a null after the last argument. It is not in the count, so an
    // empty list gives a count of 0 and a null argv[0].
    argv.push_back(nullptr);
    BeginCapture();
    const int status = RunCommand(static_cast<int>(arguments.size()), argv.data());
    // A braced list is evaluated left to right, so the capture ends before the call log is read.
    return Outcome{status, EndCapture(), Calls()};
}

// Splits at line feeds and drops them: "a\nb\n" gives "a" and "b". Text after the last line feed
// is not returned but fails the test; empty text gives no lines and passes.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

struct MissingArgumentCase
{
    const char* name;
    friend void PrintTo(const MissingArgumentCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
};

class MissingArgumentTest : public testing::TestWithParam<MissingArgumentCase>
{
};

// The usage text in full, status -1, and no service-control call at all.
TEST_P(MissingArgumentTest, PrintsTheSevenUsageLinesAndFails)
{
    const Outcome outcome = RunWith(GetParam().arguments);
    EXPECT_EQ(outcome.status, ExitFailed);
    EXPECT_TRUE(outcome.calls.empty());
    // The size less one leaves out the literal's NUL. Output shorter than the head compares
    // unequal, so it fails here.
    ASSERT_EQ(outcome.output.compare(0, sizeof UsageHead - 1, UsageHead), 0) << outcome.output;
    const std::vector<std::string> lines = LinesOf(outcome.output);
    ASSERT_EQ(lines.size(), 7U);
    for (std::size_t credit = 4; credit < lines.size(); ++credit) {
        // Searching backwards from position 0 can match only at the start of the line.
        EXPECT_EQ(lines[credit].rfind("  ", 0), 0U) << "credit line " << credit;
    }
}

INSTANTIATE_TEST_SUITE_P(Command, MissingArgumentTest,
                         testing::Values(MissingArgumentCase{"NoArgumentAtAll", {}},
                                         MissingArgumentCase{"CommandNameOnly", {"brindlepost"}},
                                         MissingArgumentCase{"ComputerNameOnly",
                                                             {"brindlepost", "SRV01"}}),
                         RowName<MissingArgumentCase>);

// In the usage text the digit of every status stands in the ninth column.
TEST(Command, UsageStatusDigitsShareTheNinthColumn)
{
    const std::vector<std::string> lines = LinesOf(RunWith({"brindlepost"}).output);
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[1].substr(8, 1), "0");
    EXPECT_EQ(lines[2].substr(8, 1), "1");
    // The minus sits in the eighth column so that its digit still falls in the ninth, index 8.
    EXPECT_EQ(lines[3].substr(7, 2), "-1");
}

TEST(Command, TwoArgumentsRunOneProbeWithThemUnchanged)
{
    // Empty names count as given: they start a probe, where leaving one out prints the usage.
    const Outcome outcome = RunWith({"brindlepost", "", ""});
    EXPECT_EQ(outcome.status, ExitActive);
    EXPECT_EQ(outcome.output, "2000/05/04 09:03:07:\".\" is active.\n");
    ASSERT_EQ(outcome.calls.size(), 7U);
    // Both names reach the calls still empty, and the @0 is the output count, so nothing had been
    // printed yet.
    EXPECT_EQ(outcome.calls[0], "OpenSCManagerA(\"\", \"ServicesActive\", 4) @0");
    EXPECT_EQ(outcome.calls[1], "GetServiceKeyNameA(manager, \"\", 256) @0");
}

TEST(Command, ArgumentsAfterTheSecondChangeNothing)
{
    const Outcome two = RunWith({"brindlepost", "SRV01", "Print Spooler"});
    // Even an extra argument that looks like an option must leave status, text and calls the same.
    const Outcome more = RunWith({"brindlepost", "SRV01", "Print Spooler", "extra", "-x"});
    EXPECT_EQ(more.status, two.status);
    EXPECT_EQ(more.output, two.output);
    EXPECT_EQ(more.calls, two.calls);
}

} // namespace
