// Names are passed on and shown unchanged, whatever they hold; the
// platform's answer decides.
#include "tests/e2e/Suite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One row pairs a service that must already be registered with the exact bytes asked for. The test
// looks up the key only to learn whether registration was refused, and passes the service name on
// the command line.
struct NameCase
{
    const char* name;
    // GoogleTest finds this friend through its argument type and prints the row's label; without
    // it a failure would dump the struct's raw bytes.
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
    std::string key; // the service that has to exist
    std::string service;
    bool windowsCodePage1252; // the name holds a byte that means e acute there
};

class ShownUnchanged : public Names, public testing::WithParamInterface<NameCase>
{
};

TEST_P(ShownUnchanged, TheLineCarriesTheNameAsPassed)
{
    // A refusal on Windows skips the row, since such a name cannot be tried there. Under Wine the
    // same refusal falls through to the assertion below and fails.
    const DWORD refused = Refused()[GetParam().key];
    if (refused != NoError && !UnderWine()) {
        GTEST_SKIP() << "this service manager refuses to register it (error " << refused << ")";
    }
    ASSERT_EQ(refused, NoError);
    // The 8-bit name is passed as bytes, so under another code page the same byte could stand for
    // another letter and ask for a different service.
    if (GetParam().windowsCodePage1252 && GetACP() != 1252) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    }
    // The expected text is built from the same string that was passed, so an expanded %s, a lost
    // quote or a name cut from 300 characters to 256 shows as a mismatch.
    EXPECT_TRUE(IsLine(Check({"", GetParam().service}), ExitNotActive,
                       ResultText("", GetParam().service, ExitNotActive)));
}

// The 255-character key name with its NUL takes 256 bytes and is still answered; one character
// more is the failing row KeyNameOf256Characters below.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownUnchanged,
    testing::Values(
        NameCase{"Plain", Key("Plain"), PlainName, false},
        NameCase{"FullStopAndQuotes", Key("Quoted"), "Brindle \"Quoted\" v1.2. Svc", false},
        NameCase{"FormatDirectives", Key("Percent"), "Brindle %s%n%x 100%", false},
        NameCase{"ShellCharacters", Key("Special"), "Brindle & Co ^ 100% !x! <|>", false},
        NameCase{"DisplayNameOf256Characters", Key("Long256"), std::string(256, 'L'), false},
        NameCase{"DisplayNameOf300Characters", Key("Long300"), std::string(300, 'L'), false},
        NameCase{"EightBitDisplayName", Key("EightBit"), EightBitName, true},
        NameCase{"KeyNameOf255Characters", KeyOfLength(255), "Brindlepost E2E Key 255", false}),
    RowName<NameCase>);

TEST_F(Names, ArgumentsAfterTheSecondAreIgnored)
{
    EXPECT_TRUE(IsLine(Check({"", PlainName, "extra", "%n"}), ExitNotActive,
                       ResultText("", PlainName, ExitNotActive)));
}

// A null windowsMayDiffer means the detail is asserted on both platforms; otherwise its text
// becomes the skip message on Windows.
struct LookupCase
{
    const char* name;
    friend void PrintTo(const LookupCase& row, std::ostream* out) { *out << row.name; }
    std::string service;
    std::string detail;
    // Where Windows may answer otherwise, and why Wine's answer is not
    // asserted there.
    const char* windowsMayDiffer;
};

class LookupFails : public Names, public testing::WithParamInterface<LookupCase>
{
};

TEST_P(LookupFails, ReportsTheKeyNameStep)
{
    if (GetParam().windowsMayDiffer != nullptr && !UnderWine()) {
        GTEST_SKIP() << GetParam().windowsMayDiffer;
    }
    EXPECT_TRUE(IsReport(Check({"", GetParam().service}), GetParam().detail));
}

// Key("Plain") is registered, yet asking by it must fail, because this lookup takes display names
// only. The 32000-character name leaves room for the rest of the command line under the
// 32,766-unit limit.
INSTANTIATE_TEST_SUITE_P(
    Names, LookupFails,
    testing::Values(
        LookupCase{"UnknownDisplayName", NoSuchName, NoSuchService, nullptr},
        LookupCase{"KeyNameIsNotADisplayName", Key("Plain"), NoSuchService, nullptr},
        LookupCase{"EmptyServiceName", "", NoSuchService,
                   "Windows may call an empty name invalid rather than unknown"},
        LookupCase{"FormatDirectives", "%s%n%x", NoSuchService, nullptr},
        LookupCase{"UnknownNameOf300Characters", std::string(300, 'M'), NoSuchService,
                   "Windows may call a name over 256 characters invalid rather than unknown"},
        LookupCase{"UnknownNameNearTheCommandLineLimit", std::string(32000, 's'), NoSuchService,
                   "Windows may call a name over 256 characters invalid rather than unknown"},
        LookupCase{"EightBitLetterOfTheOtherCase", "Brindle Caf\xC9", NoSuchService,
                   "whether 8-bit letters match in either case is the manager's own choice; "
                   "Wine's keeps them apart"},
        // The key name and its NUL need 257 bytes: the platform's own code,
        // through the lookup's table.
        LookupCase{"KeyNameOf256Characters", "Brindlepost E2E Key 256",
                   "GetServiceKeyName(Unknown Error(122))", nullptr}),
    RowName<LookupCase>);

} // namespace
