#include "check/Arguments.h"

#include "check/Capacity.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr char TooFewArguments[] = "too few arguments";
constexpr char OptionAfterTheNames[] = "options go before the names";
constexpr char ComputerOnlyWithAutomatic[] =
    "too many arguments (--automatic takes the computer alone)";
constexpr char UnknownOption[] = "unknown option";
constexpr char NeedsValue[] = "needs a value";
constexpr char BadTimeout[] = "not a timeout in whole seconds from 1 to 3600";
constexpr char BadGrace[] = "not a boot grace in whole minutes from 0 to 1440";
constexpr char BadExpectation[] = "expects running or stopped";
constexpr char ExcludeNeedsAutomatic[] = "--exclude and --boot-grace go with --automatic";
constexpr char ExpectNeedsNames[] = "--expect goes with names, not --automatic";
constexpr char OffendingFormat[] = "%s: %s";

constexpr char EndOfOptions[] = "--";
constexpr char Running[] = "running";
constexpr char Stopped[] = "stopped";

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
};

struct OptionName
{
    const char* shortForm;
    const char* longForm;
    Option option;
    bool takesValue;
};

constexpr OptionName Options[] = {
    {"-h", "--help", Option::Help, false},
    {"-V", "--version", Option::Version, false},
    {"-a", "--automatic", Option::Automatic, false},
    {"-t", "--timeout", Option::Timeout, true},
    {"-x", "--exclude", Option::Exclude, true},
    {"-g", "--boot-grace", Option::BootGrace, true},
    {"-e", "--expect", Option::Expect, true},
};

char Detail[ArgumentBytes + 256];
ArgumentPart ExcludeAt[MostArguments];

CheckArguments Misuse(const char* problem, const char* offending)
{
    CheckArguments misuse = {};
    misuse.request = Request::Misuse;
    misuse.problem = problem;
    if (offending != nullptr) {
        (void)std::snprintf(Detail, sizeof Detail, OffendingFormat, problem, offending);
        misuse.problem = Detail;
    }
    return misuse;
}

// Whole numbers, digits only, up to `most`; false for anything else.
bool ReadWhole(const char* text, unsigned most, unsigned& value)
{
    value = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(*c - '0');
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
        if (std::strcmp(argument, name.shortForm) == 0 ||
            std::strcmp(argument, name.longForm) == 0) {
            return name.option;
        }
        if (!name.takesValue) {
            continue;
        }
        const std::size_t longLength = std::strlen(name.longForm);
        if (std::strncmp(argument, name.longForm, longLength) == 0 && argument[longLength] == '=') {
            *attached = argument + longLength + 1;
            return name.option;
        }
        if (std::strncmp(argument, name.shortForm, 2) == 0 && argument[2] != '\0') {
            *attached = argument + 2;
            return name.option;
        }
    }
    return Option::None;
}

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
    CheckArguments read = {};
    read.request = Request::Check;
    read.timeoutSeconds = DefaultTimeoutSeconds;
    read.mode = Mode::Named;
    read.expectation = Expectation::Running;
    read.bootGraceMinutes = DefaultBootGraceMinutes;
    read.excludes = ExcludeAt;
    bool graceGiven = false;
    bool expectationGiven = false;
    bool namesAfterDoubleDash = false;

    int at = 1;
    // A computer name never begins with "-": the first argument that does
    // not is the computer. "" (this computer) is a name too.
    while (at < argc && argv[at][0] == '-') {
        const char* argument = argv[at++];
        if (std::strcmp(argument, EndOfOptions) == 0) {
            namesAfterDoubleDash = true;
            break;
        }
        const char* value = nullptr;
        const Option option = Named(argument, &value);
        if (option == Option::None) {
            return Misuse(UnknownOption, argument);
        }
        if (TakesValue(option) && value == nullptr) {
            if (at == argc) {
                return Misuse(NeedsValue, argument);
            }
            value = argv[at++];
        }
        if (value == nullptr) {
            value = ""; // an option without a value reads none
        }
        switch (option) {
        case Option::Help:
            read.request = Request::Help;
            return read;
        case Option::Version:
            read.request = Request::Version;
            return read;
        case Option::Automatic:
            read.mode = Mode::Automatic;
            break;
        case Option::Timeout:
            if (!ReadWhole(value, LongestTimeoutSeconds, read.timeoutSeconds) ||
                read.timeoutSeconds == 0) {
                return Misuse(BadTimeout, value);
            }
            break;
        case Option::Exclude:
            ExcludeAt[read.excludeCount++] =
                ArgumentPart{at - 1, static_cast<int>(value - argv[at - 1])};
            break;
        case Option::BootGrace:
            if (!ReadWhole(value, LongestBootGraceMinutes, read.bootGraceMinutes)) {
                return Misuse(BadGrace, value);
            }
            graceGiven = true;
            break;
        case Option::Expect:
            if (std::strcmp(value, Running) == 0) {
                read.expectation = Expectation::Running;
            } else if (std::strcmp(value, Stopped) == 0) {
                read.expectation = Expectation::Stopped;
            } else {
                return Misuse(BadExpectation, value);
            }
            expectationGiven = true;
            break;
        case Option::None:
            break;
        }
    }

    if (read.mode == Mode::Named && (read.excludeCount > 0 || graceGiven)) {
        return Misuse(ExcludeNeedsAutomatic, nullptr);
    }
    if (read.mode == Mode::Automatic && expectationGiven) {
        return Misuse(ExpectNeedsNames, nullptr);
    }
    const int wanted = read.mode == Mode::Automatic ? 1 : 2;
    if (argc - at < wanted) {
        return Misuse(TooFewArguments, nullptr);
    }
    if (read.mode == Mode::Automatic && argc - at > 1) {
        return Misuse(ComputerOnlyWithAutomatic, nullptr);
    }
    read.computer = at;
    read.firstName = at + 1;
    read.nameCount = read.mode == Mode::Automatic ? 0 : argc - at - 1;
    // An option written after the names would be taken for a service: one
    // spelled out whole is refused unless "--" said that the names begin. A
    // short one with its value joined ("-x Service") may be a name.
    for (int i = read.firstName; i < argc && !namesAfterDoubleDash; ++i) {
        const char* value = nullptr;
        const Option option = argv[i][0] == '-' ? Named(argv[i], &value) : Option::None;
        if (option != Option::None && (value == nullptr || argv[i][1] == '-')) {
            return Misuse(OptionAfterTheNames, argv[i]);
        }
    }
    return read;
}
