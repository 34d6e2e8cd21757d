/*
 * Turns a command line into a CheckArguments, or into a misuse holding a problem text and, where
 * one argument is to blame, its place in argv. ReadArguments walks the options first, looking each
 * up in the Options table and reading its value in place, and after that weighs the combinations,
 * so the order of the options does not change which ones go together. What is left is the computer
 * and then the names. Patterns, names and offending texts are kept as positions in argv rather
 * than as text, so whoever uses the result needs an array with the same arguments at the same
 * indexes. AppendProblem and AppendHelp word the outcome for the reply.
 */
#include "check/Arguments.h"

#include "check/Capacity.h"
#include "check/Output.h"

#include <cstdio>
#include <cstring>

namespace
{

// `from` must point into argv[at], since the offset is the distance between the two. A value
// standing alone has offset 0; in "--exclude=foo" the value starts at offset 10, in "-xfoo" at
// offset 2.
ArgumentPart PartOf(const char* const argv[], int at, const char* from)
{
    return ArgumentPart{static_cast<unsigned short>(at),
                        static_cast<unsigned short>(from - argv[at])};
}

// A misuse keeps a pointer to one of these texts, which works because they last as long as the
// program.
constexpr char TooFewArguments[] = "too few arguments";
constexpr char OptionAfterTheNames[] = "options go before the names";
constexpr char ComputerOnlyWithAutomatic[] =
    "too many arguments (--automatic takes the computer alone)";
constexpr char ComputerOnlyWithList[] = "too many arguments (--list takes the computer alone)";
constexpr char ListAlone[] = "--list takes no other option but --timeout";
constexpr char UnknownOption[] = "unknown option";
constexpr char NeedsValue[] = "needs a value";
constexpr char BadTimeout[] = "not a timeout in whole seconds from 1 to 3600";
constexpr char BadGrace[] = "not a boot grace in whole minutes from 0 to 1440";
constexpr char BadMinUptime[] = "not an uptime in whole minutes from 1 to 1440";
constexpr char BadExpectation[] = "expects running or stopped";
// No ";" of its own: it is shown on the first line.
constexpr char BadStateLevel[] =
    "not STATE=LEVEL (a state: stopped, start_pending, stop_pending, running, "
    "continue_pending, pause_pending or paused, and a level: ok, warning, critical or unknown)";
constexpr char BadLevel[] = "not a level (ok, warning, critical or unknown)";
constexpr char ExcludeNeedsAList[] = "--exclude goes with --automatic or --include";
constexpr char GraceNeedsAutomatic[] = "--boot-grace goes with --automatic";
constexpr char EmptyNeedsAList[] = "--empty goes with --automatic or --include";
constexpr char ExpectNeedsNames[] = "--expect goes with names, not --automatic";
// Under --expect stopped a running service is at running's level already.
constexpr char MinUptimeNeedsRunning[] =
    "--min-uptime goes with running services, not --expect stopped";
constexpr char EmptyName[] = "a service name is empty";
constexpr char EmptyPattern[] = "a pattern is empty";
constexpr char BadStartType[] = "not a start type (automatic, delayed, manual or disabled)";
// Follows the problem text when an offending argument was recorded, as in "unknown option: --foo".
constexpr char OffendingFormat[] = ": %s";

// Compared on its own wherever it matters, because the Options table has no row for it and Named
// would answer None.
constexpr char EndOfOptions[] = "--";
// The two words --expect takes, compared exactly: "Running" with a capital is refused.
constexpr char Running[] = "running";
constexpr char Stopped[] = "stopped";

// A new option needs a value here, a row in Options and a case in ReadArguments, and the --list
// check there must be able to see that it was given.
enum class Option
{
    None,
    Help,
    Version,
    Automatic,
    Timeout,
    Exclude,
    BootGrace,
    Expect,
    State,
    Missing,
    Empty,
    Include,
    List,
    Problems,
    PerService,
    StartType,
    MinUptime,
};

// shortForm may be null, for an option with a long form alone; longForm may not, as Named compares
// it without a test.
struct OptionName
{
    const char* shortForm;
    const char* longForm;
    Option option;
    // Decides two things: whether Named looks for a value attached to the argument, and whether
    // ReadArguments takes the next argument when none is attached.
    bool takesValue;
};

// Each short form is a dash and one letter, which Named relies on when it compares two characters
// and takes the rest as the value. No form appears twice, so the order of the rows does not
// matter.
constexpr OptionName Options[] = {
    {"-h", "--help", Option::Help, false},
    {"-V", "--version", Option::Version, false},
    {"-a", "--automatic", Option::Automatic, false},
    {"-t", "--timeout", Option::Timeout, true},
    {"-x", "--exclude", Option::Exclude, true},
    {"-g", "--boot-grace", Option::BootGrace, true},
    {"-e", "--expect", Option::Expect, true},
    {"-s", "--state", Option::State, true},
    {"-m", "--missing", Option::Missing, true},
    {nullptr, "--empty", Option::Empty, true},
    {"-i", "--include", Option::Include, true},
    {"-l", "--list", Option::List, false},
    {"-p", "--problems", Option::Problems, false},
    {nullptr, "--per-service", Option::PerService, false},
    {nullptr, "--start-type", Option::StartType, true},
    {nullptr, "--min-uptime", Option::MinUptime, true},
};

// What -h says of them, beside the table it describes.
constexpr char Help[] =
    "check_brindlepost %s: are these services running on that computer right now?\n"
    "\n"
    "Usage: check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]\n"
    "       check_brindlepost.exe [OPTIONS] --include PATTERN COMPUTER [NAME...]\n"
    "       check_brindlepost.exe [OPTIONS] --automatic COMPUTER\n"
    "       check_brindlepost.exe [-t SECONDS] --list COMPUTER\n"
    "\n"
    "  COMPUTER                  the computer whose service manager is asked;\n"
    "                            \"\" for this one\n"
    "  NAME                      a service's display name, as the Services console\n"
    "                            shows it, or else its key name (Spooler)\n"
    "  -e, --expect STATE        running (the default), or stopped: OK when the\n"
    "                            services are stopped, CRITICAL when they run\n"
    "  -s, --state STATE=LEVEL   the level of STATE in the column of the state\n"
    "                            expected, in place of the table's (stopped,\n"
    "                            start_pending, stop_pending, running,\n"
    "                            continue_pending, pause_pending, paused; ok,\n"
    "                            warning, critical, unknown); repeatable, the last\n"
    "                            for a state wins\n"
    "  --empty LEVEL             with -a or -i, the level of a check that nothing\n"
    "                            was left to check (default unknown)\n"
    "  -m, --missing LEVEL       the level of a name or pattern that is no service\n"
    "                            on that computer (default unknown)\n"
    "  -i, --include PATTERN     checks every service whose key or display name\n"
    "                            matches (* and ?, any case) as if named; with -a,\n"
    "                            only the automatic services that match; repeatable\n"
    "  -a, --automatic           every service whose start type is automatic\n"
    "  -x, --exclude PATTERN     with -a or -i, leaves out the services whose key or\n"
    "                            display name matches; repeatable\n"
    "  -g, --boot-grace MINUTES  with -a, a stopped delayed-start service is OK this\n"
    "                            long after the start (0 to 1440, default 15)\n"
    "  --start-type TYPE         a service checked whose start type is none of\n"
    "                            those given is CRITICAL (automatic, delayed,\n"
    "                            manual, disabled); repeatable\n"
    "  --min-uptime MINUTES      a running service whose process started fewer\n"
    "                            than MINUTES ago is WARNING: it was restarted\n"
    "                            (1 to 1440); UNKNOWN where that start cannot be\n"
    "                            read, as on another computer\n"
    "  -p, --problems            the long output lists only the services not OK\n"
    "  --per-service             a performance-data label per service checked, its\n"
    "                            key name, valued by its state as the platform\n"
    "                            numbers it (1 stopped to 7 paused)\n"
    "  -l, --list                every service of COMPUTER as a JSON array, for\n"
    "                            discovery; exit 0, or 3 when it cannot be listed\n"
    "  -t, --timeout SECONDS     answer when the service manager has not answered\n"
    "                            in this time, with the worst level read so far,\n"
    "                            and UNKNOWN for what was not (1 to 3600, default 8)\n"
    "  --                        ends the options\n"
    "  -h, --help                this text\n"
    "  -V, --version             the program's name and version\n"
    "\n"
    "Levels when running is expected: running OK; stopped CRITICAL; paused and\n"
    "the pending states WARNING. When stopped is expected: stopped OK; running\n"
    "and paused CRITICAL; the pending states WARNING. With -a, a stopped service\n"
    "that has start triggers and a stopped delayed-start service within the boot\n"
    "grace are OK, and the long output says which; per-user services are not\n"
    "checked, and are counted.\n"
    "\n"
    "Exit codes: the worst level of the services checked, CRITICAL before WARNING\n"
    "before UNKNOWN: 0 OK; 1 WARNING; 2 CRITICAL; 3 UNKNOWN, also when a service\n"
    "or the check could not be read, when the time ran out before anything worse\n"
    "was read, when nothing was left to check, when the arguments were wrong, and\n"
    "after -h and -V.\n";
// The texts above spell these numbers out, so changing a limit or a default stops the build until
// the help and the misuse texts are changed with it.
static_assert(LongestBootGraceMinutes == 1440 && DefaultBootGraceMinutes == 15 &&
                  LongestTimeoutSeconds == 3600 && DefaultTimeoutSeconds == 8 &&
                  LongestMinUptimeMinutes == 1440,
              "the help text and the misuses say these");

// "STATE=LEVEL"; false for anything else.
bool ReadStateLevel(const char* text, StateLevel& read)
{
    // The first "=" splits the text, so a second one ends up in the level and is judged there.
    const char* equals = std::strchr(text, '=');
    // Leaves room for the terminating null: at most 31 characters are copied into the 32 of
    // `state`.
    if (equals == nullptr || static_cast<std::size_t>(equals - text) >= 32) {
        return false;
    }
    char state[32] = {};
    // No null is copied; the zeroed array supplies it. For "stopped=ok" 7 characters are copied,
    // state[7] stays null, and equals + 1 points at "ok".
    std::memcpy(state, text, static_cast<std::size_t>(equals - text));
    DWORD named = 0;
    if (!StateNamed(state, named) || !LevelNamed(equals + 1, read.level)) {
        return false;
    }
    read.state = static_cast<unsigned char>(named);
    return true;
}

// Starts from an empty CheckArguments, so nothing read before the mistake is in the result, not
// even the default timeout.
CheckArguments Misuse(const char* problem)
{
    CheckArguments misuse = {};
    misuse.request = Request::Misuse;
    misuse.problem = problem;
    return misuse;
}

// The problem, and the text it is about: argv[at] from `offending` on.
CheckArguments Misuse(const char* problem, const char* const argv[], int at,
                      const char* offending)
{
    CheckArguments misuse = Misuse(problem);
    misuse.offendingGiven = true;
    misuse.offending = PartOf(argv, at, offending);
    return misuse;
}

// Whole numbers, digits only, up to `most`; false for anything else.
bool ReadWhole(const char* text, unsigned most, unsigned& value)
{
    value = 0;
    // Reached by "--timeout=", whose attached value is empty; without this it would read as 0.
    if (*text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // Tested after each digit, so the number cannot overflow however long the text is: before
        // the next digit it is at most `most`. With 3600, "3601" goes 3, 36, 360, 3601 and is
        // refused at the last digit.
        if (value > most) {
            return false;
        }
    }
    return true;
}

// The option an argument names, and where its value is when the argument
// holds it too ("-t5", "--timeout=5"); Option::None if it names none.
Option Named(const char* argument, const char** attached)
{
    *attached = nullptr;
    for (const OptionName& name : Options) {
        // The whole argument is the option, so `attached` stays null and an option that takes a
        // value finds it in the next argument.
        if ((name.shortForm != nullptr && std::strcmp(argument, name.shortForm) == 0) ||
            std::strcmp(argument, name.longForm) == 0) {
            return name.option;
        }
        // Options without a value must match whole, so "-ab" and "--list=x" name nothing and short
        // options cannot be run together.
        if (!name.takesValue) {
            continue;
        }
        const std::size_t longLength = std::strlen(name.longForm);
        // The "=" has to follow the long form directly: "--timeout5" is no option. "--timeout="
        // does match, with an empty value rather than a null one, so the next argument is left
        // alone.
        if (std::strncmp(argument, name.longForm, longLength) == 0 && argument[longLength] == '=') {
            *attached = argument + longLength + 1;
            return name.option;
        }
        // Everything after the letter is the value, an "=" too: "-t=5" gives "=5", which is then
        // refused as a timeout.
        if (name.shortForm != nullptr && std::strncmp(argument, name.shortForm, 2) == 0 &&
            argument[2] != '\0') {
            *attached = argument + 2;
            return name.option;
        }
    }
    return Option::None;
}

// Needed beside Named because a null `attached` says nothing of whether the option wants a value.
bool TakesValue(Option option)
{
    for (const OptionName& name : Options) {
        if (name.option == option) {
            return name.takesValue;
        }
    }
    return false;
}

} // namespace

CheckArguments ReadArguments(int argc, const char* const argv[])
{
    // The zeros count as well: no patterns, states or names, and for minUptimeMinutes and
    // allowedStarts zero means the option was not given.
    CheckArguments read = {};
    read.request = Request::Check;
    read.timeoutSeconds = DefaultTimeoutSeconds;
    read.mode = Mode::Named;
    read.expectation = Expectation::Running;
    read.bootGraceMinutes = DefaultBootGraceMinutes;
    read.missing = Level::Unknown;
    read.empty = Level::Unknown;
    // These flags record that an option was written, which its value cannot show: "--boot-grace
    // 15" and "--expect running" leave the defaults as they were.
    bool graceGiven = false;
    bool expectationGiven = false;
    bool namesAfterDoubleDash = false;
    bool listGiven = false;
    bool emptyGiven = false;
    bool others = false; // an option --list does not take

    int at = 1;
    // A computer name never begins with "-": the first argument that does
    // not is the computer. "" (this computer) is a name too.
    while (at < argc && argv[at][0] == '-') {
        // From here `at` is already past the option, which is why the misuses below name at - 1.
        const char* argument = argv[at++];
        if (std::strcmp(argument, EndOfOptions) == 0) {
            // Also turns off the later search for options among the names, so that a service whose
            // name looks like an option can be given.
            namesAfterDoubleDash = true;
            break;
        }
        const char* value = nullptr;
        const Option option = Named(argument, &value);
        if (option == Option::None) {
            return Misuse(UnknownOption, argv, at - 1, argument);
        }
        // The argument holding the value, for the misuse to point at. With "-t 5" at argv[1],
        // valueAt becomes 2 and `at` 3; with "-t5" valueAt stays 1 and `at` 2. Either way it
        // equals at - 1 once the value is taken.
        int valueAt = at - 1;
        if (TakesValue(option) && value == nullptr) {
            valueAt = at;
            // The option was the last argument, so the misuse shows the option itself, there being
            // no value to show.
            if (at == argc) {
                return Misuse(NeedsValue, argv, at - 1, argument);
            }
            // Taken whatever it looks like: in "-t -a" the "-a" is the timeout's value, and is
            // refused as one.
            value = argv[at++];
        }
        if (value == nullptr) {
            // Not a part of argv, so it must not reach PartOf. It does not: the cases that read
            // `value` are those of options that take one.
            value = ""; // an option without a value reads none
        }
        switch (option) {
        // Help and version answer at once, so what follows them is not read, while a mistake
        // before them still wins: "-h --foo" gives the help, "--foo -h" a misuse.
        case Option::Help:
            read.request = Request::Help;
            return read;
        case Option::Version:
            read.request = Request::Version;
            return read;
        case Option::Automatic:
            read.mode = Mode::Automatic;
            others = true;
            break;
        case Option::Timeout:
            // Written straight into the result, so the last of several timeouts counts. It does
            // not set `others`, as --list accepts a timeout.
            if (!ReadWhole(value, LongestTimeoutSeconds, read.timeoutSeconds) ||
                read.timeoutSeconds == 0) {
                return Misuse(BadTimeout, argv, valueAt, value);
            }
            break;
        case Option::Exclude:
            if (*value == '\0') {
                // Names no argument, because the offending text would be empty.
                return Misuse(EmptyPattern);
            }
            read.excludes[read.excludeCount++] = PartOf(argv, at - 1, value);
            break;
        case Option::BootGrace:
            // Zero is a valid grace here, unlike for the timeout and the uptime.
            if (!ReadWhole(value, LongestBootGraceMinutes, read.bootGraceMinutes)) {
                return Misuse(BadGrace, argv, valueAt, value);
            }
            graceGiven = true;
            break;
        case Option::Expect:
            if (std::strcmp(value, Running) == 0) {
                read.expectation = Expectation::Running;
            } else if (std::strcmp(value, Stopped) == 0) {
                read.expectation = Expectation::Stopped;
            } else {
                return Misuse(BadExpectation, argv, valueAt, value);
            }
            expectationGiven = true;
            break;
        case Option::State:
            if (!ReadStateLevel(value, read.states[read.stateCount])) {
                return Misuse(BadStateLevel, argv, valueAt, value);
            }
            ++read.stateCount;
            break;
        case Option::Empty:
            if (!LevelNamed(value, read.empty)) {
                return Misuse(BadLevel, argv, valueAt, value);
            }
            others = true;
            emptyGiven = true;
            break;
        case Option::Missing:
            if (!LevelNamed(value, read.missing)) {
                return Misuse(BadLevel, argv, valueAt, value);
            }
            others = true;
            break;
        case Option::Include:
            if (*value == '\0') {
                return Misuse(EmptyPattern);
            }
            read.includes[read.includeCount++] = PartOf(argv, at - 1, value);
            break;
        case Option::List:
            listGiven = true;
            break;
        case Option::Problems:
            read.problems = true;
            others = true;
            break;
        case Option::PerService:
            read.perService = true;
            others = true;
            break;
        case Option::StartType: {
            unsigned bit = 0;
            if (!StartTypeNamed(value, bit)) {
                return Misuse(BadStartType, argv, valueAt, value);
            }
            // Repeated options add up: "--start-type automatic --start-type manual" allows both.
            read.allowedStarts |= bit;
            break;
        }
        case Option::MinUptime:
            // Zero is refused because further down it stands for an uptime that was not asked for.
            if (!ReadWhole(value, LongestMinUptimeMinutes, read.minUptimeMinutes) ||
                read.minUptimeMinutes == 0) {
                return Misuse(BadMinUptime, argv, valueAt, value);
            }
            others = true;
            break;
        case Option::None:
            // Not reached, as None has already been answered as an unknown option.
            break;
        }
    }

    // Settled before the other combinations, and the mode is set only here, so it does not matter
    // where among the options --list stood.
    if (listGiven) {
        // `others` covers the options that leave no trace of their own to test; the rest are seen
        // by their flag, count or bits.
        if (others || graceGiven || expectationGiven || read.stateCount > 0 ||
            read.excludeCount > 0 || read.includeCount > 0 || read.allowedStarts != 0) {
            return Misuse(ListAlone);
        }
        // argc - at is what the options left over: the computer and any names. It is also below 1
        // when argc is 0, since `at` starts at 1.
        if (argc - at < 1) {
            return Misuse(TooFewArguments);
        }
        if (argc - at > 1) {
            return Misuse(ComputerOnlyWithList);
        }
        read.mode = Mode::List;
        read.computer = at;
        read.firstName = at + 1;
        return read;
    }
    // --include leaves the mode at Named, so the mode alone does not tell whether there is a list
    // to exclude from.
    if (read.mode == Mode::Named && read.excludeCount > 0 && read.includeCount == 0) {
        return Misuse(ExcludeNeedsAList);
    }
    if (read.mode == Mode::Named && read.includeCount == 0 && emptyGiven) {
        return Misuse(EmptyNeedsAList);
    }
    // Refused with --include too, unlike --exclude and --empty, which either kind of list allows.
    if (read.mode == Mode::Named && graceGiven) {
        return Misuse(GraceNeedsAutomatic);
    }
    // Goes by the flag and not the value, so "-a -e running" is refused although it asks for the
    // default.
    if (read.mode == Mode::Automatic && expectationGiven) {
        return Misuse(ExpectNeedsNames);
    }
    // Goes by the value, so "--expect running" is accepted beside --min-uptime.
    if (read.minUptimeMinutes != 0 && read.expectation == Expectation::Stopped) {
        return Misuse(MinUptimeNeedsRunning);
    }
    // The computer alone is enough when a list supplies the services; otherwise at least one name
    // must follow it. With --include names may still be added.
    const int wanted = read.mode == Mode::Automatic || read.includeCount > 0 ? 1 : 2;
    if (argc - at < wanted) {
        return Misuse(TooFewArguments);
    }
    if (read.mode == Mode::Automatic && argc - at > 1) {
        return Misuse(ComputerOnlyWithAutomatic);
    }
    // For "-t 5 host Spooler Dhcp" argc is 6 and `at` is 3, so the computer is argv[3], firstName
    // 4 and nameCount 2. Without names firstName equals argc, so nameCount has to be looked at
    // before argv[firstName] is used.
    read.computer = at;
    read.firstName = at + 1;
    read.nameCount = read.mode == Mode::Automatic ? 0 : argc - at - 1;
    // An option written after the names would be taken for a service, in
    // any of its forms ("-t5" too), and so would a late "--": each is refused
    // unless a "--" before the computer said that what follows are names.
    for (int i = read.firstName; i < argc && !namesAfterDoubleDash; ++i) {
        // Filled by Named and not used; what counts is whether the text names an option at all.
        const char* value = nullptr;
        // A dash alone does not condemn a name: "-foo" fits no row of the table and stays a
        // service name.
        const bool option = argv[i][0] == '-' && (std::strcmp(argv[i], EndOfOptions) == 0 ||
                                                  Named(argv[i], &value) != Option::None);
        if (option) {
            return Misuse(OptionAfterTheNames, argv, i, argv[i]);
        }
    }
    // The manager would look an empty name up as a display name, and Wine
    // lets a service have "" for one.
    for (int i = read.firstName; i < read.firstName + read.nameCount; ++i) {
        // The computer is outside this loop, so "" remains valid there.
        if (argv[i][0] == '\0') {
            return Misuse(EmptyName);
        }
    }
    return read;
}

// True for --automatic, for --list and for names given with --include, whose mode is still Named;
// asking the mode alone would miss the last. False means that the names are all there is to check.
bool ListsServices(const CheckArguments& arguments)
{
    return arguments.mode != Mode::Named || arguments.includeCount > 0;
}

// Meant for a misuse, as `problem` is set nowhere else here. The offending text runs from its
// offset to the end of the argument, so "--timeout=abc" is shown as "abc" and an unknown option in
// full.
void AppendProblem(TextBuffer& out, const CheckArguments& arguments, const char* const argv[])
{
    Append(out, arguments.problem);
    if (arguments.offendingGiven) {
        AppendFormat(out, OffendingFormat, argv[arguments.offending.argument] +
                                               arguments.offending.offset);
    }
}

void AppendHelp(TextBuffer& out, const char* version)
{
    // The help text is itself the format, with one %s for the version, so a percent sign added to
    // it has to be written twice.
    AppendFormat(out, Help, version);
}
