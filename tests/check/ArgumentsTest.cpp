// What check_brindlepost.exe makes of its arguments: options first, then the
// computer and the names, or the computer alone with --automatic.
#include "check/Answer.h"
#include "check/Arguments.h"
#include "tests/RowName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The end of each misuse answer, from the comma after the problem to the line end. Misused
// compares the whole reply, so a new wording of the usage has to be copied here exactly or each of
// its rows fails.
constexpr char UsageTail[] = ", usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...], "
                             "or [OPTIONS] --include PATTERN COMPUTER [NAME...], or [OPTIONS] --automatic COMPUTER, or --list COMPUTER\n";

// The arguments Read last read, as ReadArguments and the answer take them.
std::vector<const char*>& Argv()
{
    // One vector for the whole test program, built on first use. Read refills it in place, so what
    // it holds, and a pointer from its data(), belong to the latest Read alone.
    static std::vector<const char*> argv;
    return argv;
}

// Builds the argument vector a C main would get and hands it to ReadArguments. The computer, the
// names and the patterns come back as positions in that vector, so a result is to be used before
// the next Read replaces the strings behind it.
CheckArguments Read(std::vector<std::string> arguments)
{
    // With the program name at 0, the positions in the result count from 1 for the first real
    // argument.
    arguments.insert(arguments.begin(), "check_brindlepost.exe");
    // ReadArguments keeps pointers into the strings: they live on here.
    static std::vector<std::string> kept;
    // The pointers below are taken only once kept has its final contents; a change to it after
    // that would leave them dangling.
    kept = std::move(arguments);
    std::vector<const char*>& argv = Argv();
    argv.clear();
    for (const std::string& argument : kept) {
        argv.push_back(argument.c_str());
    }
    // The null that ends a C argument vector is not part of the count: for {"SRV01", "Print
    // Spooler"} the count passed is 3 and the vector holds 4 pointers.
    argv.push_back(nullptr);
    return ReadArguments(static_cast<int>(kept.size()), argv.data());
}

// A row gives the arguments without the program name, then what must come of them. The table fills
// the fields by position, so a field added or moved here has to be matched in each row.
struct CheckCase
{
    const char* name;
    friend void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    Mode mode;
    Expectation expectation;
    // Rows that give no timeout expect 8 here.
    unsigned timeoutSeconds;
    // Rows that give no grace expect 15, with named services too, where the option itself is
    // refused; 0 is a value of its own.
    unsigned bootGraceMinutes;
    std::string computer;
    std::vector<std::string> names;
    std::vector<std::string> excludes;
};

class ChecksWith : public testing::TestWithParam<CheckCase>
{
};

TEST_P(ChecksWith, TheOptionsTheComputerAndTheNames)
{
    const CheckCase& row = GetParam();
    const CheckArguments read = Read(row.arguments);
    // The positions are looked at only for a request to check, so the test stops here on anything
    // else and shows the problem, if there is one.
    ASSERT_EQ(read.request, Request::Check) << (read.problem != nullptr ? read.problem : "");
    // The arguments as ReadArguments saw them, argv[0] included.
    std::vector<std::string> argv = row.arguments;
    argv.insert(argv.begin(), "check_brindlepost.exe");
    EXPECT_EQ(read.mode, row.mode);
    EXPECT_EQ(read.expectation, row.expectation);
    EXPECT_EQ(read.timeoutSeconds, row.timeoutSeconds);
    EXPECT_EQ(read.bootGraceMinutes, row.bootGraceMinutes);
    // at() turns a position outside the vector, a negative one included, into a test failure. For
    // {"-t", "2", "", "S"} the computer is at 3, an empty string that still counts as given.
    EXPECT_EQ(argv.at(static_cast<std::size_t>(read.computer)), row.computer);
    // The names are one unbroken run at the end of the arguments. The first position has to lie
    // within the vector, or just past its end, even when the count is 0, as with --automatic.
    const auto first = argv.begin() + read.firstName;
    const std::vector<std::string> names(first, first + read.nameCount);
    EXPECT_EQ(names, row.names);
    std::vector<std::string> excludes;
    for (int i = 0; i < read.excludeCount; ++i) {
        // A pattern is an argument and the offset at which its text begins: 0 for "Bits*" after
        // -x, 2 in "-xgupdate" and 10 in "--exclude=*update*".
        const ArgumentPart& part = read.excludes[i];
        excludes.push_back(argv.at(static_cast<std::size_t>(part.argument))
                               .substr(static_cast<std::size_t>(part.offset)));
    }
    EXPECT_EQ(excludes, row.excludes);
}

// Short names that keep each row of the table readable.
constexpr Mode Named = Mode::Named;
constexpr Mode Automatic = Mode::Automatic;
constexpr Expectation Running = Expectation::Running;
constexpr Expectation Stopped = Expectation::Stopped;

// The rows cover each way to attach a value (apart, joined, after "=") and the upper limits 3600
// and 1440. A repeated timeout replaces the one before, while excludes add up in order. After "--"
// even "-t" is a name. An include pattern allows an empty list of names and leaves the mode Named;
// its own text is not compared here.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ChecksWith,
    testing::Values(
        CheckCase{"OneNameTakesTheDefaults", {"SRV01", "Print Spooler"}, Named, Running, 8, 15,
                  "SRV01", {"Print Spooler"}, {}},
        CheckCase{"EmptyComputerIsAName", {"", "Spooler"}, Named, Running, 8, 15, "", {"Spooler"}, {}},
        CheckCase{"SeveralNames", {"SRV01", "A", "B", "C"}, Named, Running, 8, 15, "SRV01",
                  {"A", "B", "C"}, {}},
        CheckCase{"ShortTimeout", {"-t", "2", "", "S"}, Named, Running, 2, 15, "", {"S"}, {}},
        CheckCase{"ShortTimeoutJoined", {"-t5", "", "S"}, Named, Running, 5, 15, "", {"S"}, {}},
        CheckCase{"LongTimeout", {"--timeout", "30", "", "S"}, Named, Running, 30, 15, "", {"S"}, {}},
        CheckCase{"LongTimeoutWithEquals", {"--timeout=3600", "", "S"}, Named, Running, 3600, 15,
                  "", {"S"}, {}},
        CheckCase{"LeadingZeros", {"-t", "007", "", "S"}, Named, Running, 7, 15, "", {"S"}, {}},
        CheckCase{"LastTimeoutCounts", {"-t", "2", "-t", "3", "", "S"}, Named, Running, 3, 15, "",
                  {"S"}, {}},
        CheckCase{"ExpectStopped", {"-e", "stopped", "", "Telnet"}, Named, Stopped, 8, 15, "",
                  {"Telnet"}, {}},
        CheckCase{"ExpectRunningLong", {"--expect=running", "", "S"}, Named, Running, 8, 15, "",
                  {"S"}, {}},
        CheckCase{"Automatic", {"-a", "SRV01"}, Automatic, Running, 8, 15, "SRV01", {}, {}},
        CheckCase{"AutomaticWithEverything",
                  {"--automatic", "-x", "Bits*", "--exclude=*update*", "-xgupdate", "-g", "0",
                   "-t5", "SRV01"},
                  Automatic, Running, 5, 0, "SRV01", {}, {"Bits*", "*update*", "gupdate"}},
        CheckCase{"LongestGrace", {"-a", "--boot-grace=1440", ""}, Automatic, Running, 8, 1440, "",
                  {}, {}},
        CheckCase{"DoubleDashEndsTheOptions", {"-t", "4", "--", "", "-t"}, Named, Running, 4, 15,
                  "", {"-t"}, {}},
        CheckCase{"ServiceNameMayBeginWithADashAfterDoubleDash", {"--", "SRV01", "-x Service"},
                  Named, Running, 8, 15, "SRV01", {"-x Service"}, {}},
        CheckCase{"IncludeNeedsNoName", {"-i", "SQL*", "-x", "SQLBrowser", "SRV01"}, Named,
                  Running, 8, 15, "SRV01", {}, {"SQLBrowser"}},
        CheckCase{"IncludeWithNames", {"--include=SQL*", "SRV01", "Spooler"}, Named, Running, 8,
                  15, "SRV01", {"Spooler"}, {}}),
    RowName<CheckCase>);

// Each misuse is UNKNOWN, says what was wrong, and gives the usage.
struct MisuseCase
{
    const char* name;
    friend void PrintTo(const MisuseCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> arguments;
    // The text between "UNKNOWN - " and the usage, with the offending argument or value where the
    // message shows one.
    std::string problem;
};

class Misused : public testing::TestWithParam<MisuseCase>
{
};

TEST_P(Misused, IsUnknownWithTheProblemAndTheUsage)
{
    const CheckArguments read = Read(GetParam().arguments);
    EXPECT_EQ(read.request, Request::Misuse);
    // The arguments were read in a statement of their own, so the vector is already filled when
    // its pointer is taken.
    const Reply reply = ReplyToRequest(read, Argv().data());
    EXPECT_EQ(reply.code, PluginUnknown);
    EXPECT_EQ(reply.text, "UNKNOWN - " + GetParam().problem + UsageTail);
}

// A string, so that a row can append the refused value with +; alone it is the message for an
// empty value.
const std::string BadTimeout = "not a timeout in whole seconds from 1 to 3600: ";
// A plain array cannot be joined to a literal with +, so the rows wrap it in a std::string first.
constexpr char BadStateLevel[] =
    "not STATE=LEVEL (a state: stopped, start_pending, stop_pending, running, "
    "continue_pending, pause_pending or paused, and a level: ok, warning, critical or unknown): ";

// Numbers are tried just outside their limits, such as 0 and 3601 for the timeout, and with twenty
// digits, more than 64 bits hold, which must be refused and not wrap round into the range. A value
// is shown without its option: "-t0" reports "0". In the last row the literal is split before "c",
// which is a hexadecimal digit and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Misused,
    testing::Values(
        MisuseCase{"NoArguments", {}, "too few arguments"},
        MisuseCase{"ComputerOnly", {"SRV01"}, "too few arguments"},
        MisuseCase{"OptionsOnly", {"-t", "5"}, "too few arguments"},
        MisuseCase{"AutomaticWithoutComputer", {"-a"}, "too few arguments"},
        MisuseCase{"AutomaticWithNames", {"-a", "SRV01", "Spooler"},
                   "too many arguments (--automatic takes the computer alone)"},
        MisuseCase{"OptionAfterTheNames", {"SRV01", "Spooler", "-t", "5"},
                   "options go before the names: -t"},
        MisuseCase{"JoinedOptionAfterTheNames", {"SRV01", "Spooler", "--timeout=5"},
                   "options go before the names: --timeout=5"},
        MisuseCase{"ExcludeWithoutAList", {"-x", "B*", "", "S"},
                   "--exclude goes with --automatic or --include"},
        MisuseCase{"GraceWithoutAutomatic", {"-i", "S*", "-g", "5", ""},
                   "--boot-grace goes with --automatic"},
        MisuseCase{"ExpectWithAutomatic", {"-a", "-e", "stopped", ""},
                   "--expect goes with names, not --automatic"},
        MisuseCase{"ExpectSomethingElse", {"-e", "paused", "", "S"},
                   "expects running or stopped: paused"},
        MisuseCase{"StateWithoutALevel", {"-s", "paused", "", "S"},
                   std::string(BadStateLevel) + "paused"},
        MisuseCase{"StateNotAState", {"-s", "asleep=ok", "", "S"},
                   std::string(BadStateLevel) + "asleep=ok"},
        MisuseCase{"StateNotALevel", {"--state=paused=red", "", "S"},
                   std::string(BadStateLevel) + "paused=red"},
        MisuseCase{"StateInCapitals", {"-s", "PAUSED=OK", "", "S"},
                   std::string(BadStateLevel) + "PAUSED=OK"},
        MisuseCase{"MissingNotALevel", {"-m", "fine", "", "S"},
                   "not a level (ok, warning, critical or unknown): fine"},
        MisuseCase{"EmptyName", {"", ""}, "a service name is empty"},
        MisuseCase{"EmptyNameAmongOthers", {"SRV01", "A", "", "B"}, "a service name is empty"},
        MisuseCase{"IncludeWithoutComputer", {"-i", "S*"}, "too few arguments"},
        MisuseCase{"TimeoutWithoutValue", {"-t"}, "needs a value: -t"},
        MisuseCase{"ExcludeWithoutValue", {"-a", "--exclude"}, "needs a value: --exclude"},
        MisuseCase{"TimeoutNotANumber", {"-t", "soon", "", "S"}, BadTimeout + "soon"},
        MisuseCase{"TimeoutZero", {"-t0", "", "S"}, BadTimeout + "0"},
        MisuseCase{"TimeoutNegative", {"-t", "-5", "", "S"}, BadTimeout + "-5"},
        MisuseCase{"TimeoutFraction", {"-t", "2.5", "", "S"}, BadTimeout + "2.5"},
        MisuseCase{"TimeoutEmpty", {"--timeout=", "", "S"}, BadTimeout},
        MisuseCase{"TimeoutOneTooLong", {"-t", "3601", "", "S"}, BadTimeout + "3601"},
        MisuseCase{"TimeoutThatWouldOverflow", {"-t", "99999999999999999999", "", "S"},
                   BadTimeout + "99999999999999999999"},
        MisuseCase{"GraceOneTooLong", {"-a", "-g", "1441", ""},
                   "not a boot grace in whole minutes from 0 to 1440: 1441"},
        MisuseCase{"UnknownOption", {"-z", "", "S"}, "unknown option: -z"},
        MisuseCase{"MinUptimeZero", {"--min-uptime", "0", "", "S"},
                   "not an uptime in whole minutes from 1 to 1440: 0"},
        MisuseCase{"MinUptimeOneTooLong", {"--min-uptime=1441", "", "S"},
                   "not an uptime in whole minutes from 1 to 1440: 1441"},
        MisuseCase{"MinUptimeNotANumber", {"--min-uptime", "10m", "", "S"},
                   "not an uptime in whole minutes from 1 to 1440: 10m"},
        MisuseCase{"MinUptimeExpectingStopped", {"--min-uptime", "10", "-e", "stopped", "", "S"},
                   "--min-uptime goes with running services, not --expect stopped"},
        MisuseCase{"MinUptimeWithList", {"--min-uptime", "10", "--list", ""},
                   "--list takes no other option but --timeout"},
        // The convention keeps "|" for performance data, and a line end
        // would start long output: whoever wrote them, they are shown.
        MisuseCase{"PipeAndLineEndInAnOptionAreShown", {"--a|b\nc", "", "S"},
                   "unknown option: --a/b\xE2\x90\x8A" "c"}),
    RowName<MisuseCase>);

TEST(Arguments, StatesMissingAndIncludesAreKeptAsGiven)
{
    const CheckArguments read =
        Read({"-s", "paused=critical", "--state=start_pending=ok", "-m", "warning", "-i", "A*",
              "--include=*B", "-iC", ""});
    ASSERT_EQ(read.request, Request::Check) << read.problem;
    // The counts are asserted before the arrays are indexed, so a short result ends the test here.
    ASSERT_EQ(read.stateCount, 2);
    // The platform's constant is a signed literal and the state a DWORD; the cast keeps the
    // comparison between equal types.
    EXPECT_EQ(read.states[0].state, static_cast<DWORD>(SERVICE_PAUSED));
    EXPECT_EQ(read.states[0].level, Level::Critical);
    EXPECT_EQ(read.states[1].state, static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_EQ(read.states[1].level, Level::Ok);
    EXPECT_EQ(read.missing, Level::Warning);
    ASSERT_EQ(read.includeCount, 3);
    // The third include is the joined "-iC", so its offset must be 2; an offset of 0 would leave
    // "-iC".
    EXPECT_EQ(std::string("-iC").substr(static_cast<std::size_t>(read.includes[2].offset)), "C");
    // The one argument after the options is the computer, which leaves no names.
    EXPECT_EQ(read.nameCount, 0);
    // Without -m a missing service is Unknown. This second Read replaces the strings behind the
    // first result, so it comes last.
    EXPECT_EQ(Read({"", "S"}).missing, Level::Unknown);
}

TEST(Arguments, MinUptimeIsKeptWithEveryModeButTheList)
{
    // 0 means that no uptime was asked for; it cannot be confused with a given value, since the
    // option refuses 0.
    EXPECT_EQ(Read({"", "S"}).minUptimeMinutes, 0U);
    EXPECT_EQ(Read({"--min-uptime", "1440", "", "S"}).minUptimeMinutes, 1440U);
    EXPECT_EQ(Read({"--min-uptime=5", "-a", ""}).minUptimeMinutes, 5U);
    EXPECT_EQ(Read({"-i", "S*", "--min-uptime", "007", ""}).minUptimeMinutes, 7U);
}

// Help is asked for between a valid option and a stray argument, which alone would be too few
// arguments: it must win over both.
TEST(Arguments, HelpNamesEveryOptionAndEveryExitCode)
{
    for (const char* option : {"-h", "--help"}) {
        const Reply reply = ReplyToRequest(Read({"-t", "5", option, "ignored"}), Argv().data());
        EXPECT_EQ(reply.code, PluginUnknown) << option;
        const std::string text = reply.text;
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the text begins.
        EXPECT_EQ(text.rfind(std::string("check_brindlepost ") + BRINDLEPOST_VERSION + ": ", 0), 0U)
            << text;
        // Each part may stand anywhere in the text. One spans a line break with its indentation,
        // so wrapping the help anew can fail the test. A new option is covered only once it is
        // added here.
        for (const char* part :
             {"Usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]\n",
              "check_brindlepost.exe [OPTIONS] --automatic COMPUTER\n", "-e, --expect STATE",
              "-a, --automatic", "-x, --exclude PATTERN", "-g, --boot-grace MINUTES",
              "-s, --state STATE=LEVEL", "-m, --missing LEVEL", "-i, --include PATTERN",
              "1 WARNING",
              "(0 to 1440, default 15)", "--start-type TYPE", "-p, --problems", "--per-service",
              "-l, --list", "the last\n                            for a state wins", "-t, --timeout SECONDS", "(1 to 3600, default 8)",
              "--min-uptime MINUTES", "(1 to 1440)",
              "0 OK", "2 CRITICAL", "3 UNKNOWN"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(Arguments, VersionIsTheNameAndTheVersionAlone)
{
    for (const char* option : {"-V", "--version"}) {
        const Reply reply = ReplyToRequest(Read({option}), Argv().data());
        EXPECT_EQ(reply.code, PluginUnknown);
        // The whole text is compared, so nothing may follow the version but the line end.
        EXPECT_EQ(reply.text, std::string("check_brindlepost ") + BRINDLEPOST_VERSION + "\n");
    }
}

} // namespace
