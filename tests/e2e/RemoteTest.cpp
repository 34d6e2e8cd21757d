// The computer name: passed on and shown unchanged, and on Windows the
// remote path itself.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct ComputerCase
{
    const char* name;
    friend void PrintTo(const ComputerCase& row, std::ostream* out) { *out << row.name; }
    std::string computer;
};

class ComputerNameUnderWine : public Names, public testing::WithParamInterface<ComputerCase>
{
};

// Wine's manager answers for this machine whatever computer is named, so
// there the name only has to come back unchanged.
TEST_P(ComputerNameUnderWine, IsShownUnchanged)
{
    if (!UnderWine()) {
        GTEST_SKIP() << "on Windows this names another computer; RemotePath covers that";
    }
    EXPECT_TRUE(IsLine(Check({GetParam().computer, PlainName}), ExitNotActive,
                       ResultText(GetParam().computer, PlainName, ExitNotActive)));
}

INSTANTIATE_TEST_SUITE_P(Names, ComputerNameUnderWine,
                         testing::Values(ComputerCase{"OtherComputer", "SRV01"},
                                         ComputerCase{"FormatDirectives", "%s%n%x"},
                                         ComputerCase{"NearTheCommandLineLimit",
                                                      std::string(32000, 'c')}),
                         RowName<ComputerCase>);

class RemotePath : public Names
{
protected:
    void SetUp() override
    {
        if (UnderWine()) {
            GTEST_SKIP() << "Wine ignores the computer name";
        }
    }
};

// The same verdict, and the same line but for the computer name, as the
// local check (an empty computer name) gives.
void ExpectSameAnswerAsLocal(const std::string& computer)
{
    const std::string service = PlainName;
    EXPECT_TRUE(IsLine(Check({"", service}), ExitNotActive, ResultText("", service, ExitNotActive)));
    EXPECT_TRUE(IsLine(Check({computer, service}), ExitNotActive,
                       ResultText(computer, service, ExitNotActive)));
}

TEST_F(RemotePath, OwnComputerNameAnswersAsTheLocalCheck)
{
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof name;
    ASSERT_NE(GetComputerNameA(name, &length), FALSE) << GetLastError();
    ExpectSameAnswerAsLocal(std::string(name, length));
}

TEST_F(RemotePath, LocalhostAnswersAsTheLocalCheck)
{
    ExpectSameAnswerAsLocal("localhost");
}

TEST_F(RemotePath, UnresolvableComputerReportsTheManagerStep)
{
    const ProgramRun run = Check({"nonexistent.invalid", PlainName});
    std::printf("an unresolvable computer took %lu ms to report\n", run.milliseconds);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, ExitFailed);
    const std::string headline = Headline;
    ASSERT_EQ(run.out.compare(0, headline.size(), headline), 0) << run.out;
    std::string rest;
    ASSERT_TRUE(Timestamped(run, ExitFailed, run.out.substr(headline.size()), rest));
    EXPECT_EQ(rest.compare(0, 20, "OpenSCManager Error("), 0) << rest;
}

} // namespace
