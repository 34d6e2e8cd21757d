#include "check/Answer.h"

#include "common/Types.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr char OkState[] = "OK";
constexpr char CriticalState[] = "CRITICAL";
constexpr char UnknownState[] = "UNKNOWN";

constexpr char UsageFormat[] =
    "%s; usage: check_brindlepost.exe [-t SECONDS] COMPUTER \"SERVICE DISPLAY NAME\"";
constexpr char TooFewArguments[] = "too few arguments";
constexpr char TooManyArguments[] = "too many arguments (options go before the names)";
constexpr char UnknownOption[] = "unknown option";
constexpr char NoTimeoutValue[] = "-t needs a number of seconds";
constexpr char BadTimeout[] = "not a timeout in whole seconds from 1 to 3600";

constexpr char EndOfOptions[] = "--";
constexpr char HelpShort[] = "-h";
constexpr char HelpLong[] = "--help";
constexpr char VersionShort[] = "-V";
constexpr char VersionLong[] = "--version";
constexpr char TimeoutShort[] = "-t";
constexpr char TimeoutLong[] = "--timeout";
constexpr char TimeoutWithValue[] = "--timeout=";
constexpr char OffendingFormat[] = "%s: %s";

constexpr char VersionFormat[] = "check_brindlepost %s\n";
constexpr char HelpFormat[] =
    "check_brindlepost %s: is this service running on that computer right now?\n"
    "\n"
    "Usage: check_brindlepost.exe [-t SECONDS] COMPUTER \"SERVICE DISPLAY NAME\"\n"
    "\n"
    "  COMPUTER               the computer whose service manager is asked;\n"
    "                         \"\" for this one\n"
    "  SERVICE DISPLAY NAME   the service's name as the Services console shows it\n"
    "  -t, --timeout SECONDS  answer UNKNOWN when the service manager has not\n"
    "                         answered in this time (1 to %u, default %u)\n"
    "  --                     ends the options\n"
    "  -h, --help             this text\n"
    "  -V, --version          the program's name and version\n"
    "\n"
    "Exit codes: 0 OK, the service runs; 2 CRITICAL, it does not (stopped,\n"
    "paused or pending); 3 UNKNOWN, the check failed or timed out, or the\n"
    "arguments were wrong; also after -h and -V.\n";

constexpr char TimeoutFormat[] = "timed out after %u s %s";
constexpr char ThisComputer[] = "this computer";
constexpr char ConnectingFormat[] = "connecting to the service manager of %s";
constexpr char ResolvingFormat[] = "finding the service \"%s\" on %s";
constexpr char OpeningFormat[] = "opening the service \"%s\" on %s";
constexpr char QueryingFormat[] = "reading the state of \"%s\" on %s";
constexpr char ClosingFormat[] = "closing the handles to the service manager of %s";
constexpr char FailureFormat[] = "%s (error %lu)";

// Both names come from one command line, at most 32,767 UTF-16 units, each
// at most three bytes in UTF-8; each step of a reply adds a fixed text.
constexpr std::size_t NamesCapacity = 3 * 32768 + 1024;
constexpr std::size_t FixedTextCapacity = 256;
char Scratch[NamesCapacity];
char Detail[NamesCapacity + FixedTextCapacity];
char ReplyText[NamesCapacity + 2 * FixedTextCapacity];

// "STATE - " and the text up to its first line end, with the
// separator shown as its stand-in, then one "\n".
Reply Answer(const char* state, int code, const char* text, std::size_t length)
{
    const int head = std::snprintf(ReplyText, sizeof ReplyText, "%s - ", state);
    std::size_t at = head > 0 ? static_cast<std::size_t>(head) : 0;
    for (std::size_t i = 0; i < length && text[i] != '\n' && text[i] != '\0' &&
                            at + 2 < sizeof ReplyText;
         ++i) {
        ReplyText[at++] = text[i] == PerformanceDataSeparator ? SeparatorStandIn : text[i];
    }
    ReplyText[at++] = '\n';
    ReplyText[at] = '\0';
    return Reply{code, ReplyText};
}

// Whole seconds, digits only, from 1 to LongestTimeoutSeconds; 0 for
// anything else.
unsigned ReadSeconds(const char* text)
{
    unsigned seconds = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        seconds = seconds * 10 + static_cast<unsigned>(*c - '0');
        if (seconds > LongestTimeoutSeconds) {
            return 0;
        }
    }
    return seconds;
}

CheckArguments Misuse(const char* problem, const char* offending)
{
    if (offending == nullptr) {
        return CheckArguments{Request::Misuse, 0, nullptr, nullptr, problem};
    }
    (void)std::snprintf(Detail, sizeof Detail, OffendingFormat, problem, offending);
    return CheckArguments{Request::Misuse, 0, nullptr, nullptr, Detail};
}

bool Is(const char* argument, const char* shortForm, const char* longForm)
{
    return std::strcmp(argument, shortForm) == 0 || std::strcmp(argument, longForm) == 0;
}

} // namespace

CheckArguments ReadArguments(int argc, char* argv[])
{
    unsigned seconds = DefaultTimeoutSeconds;
    int at = 1;
    // A computer name never begins with "-": the first argument that does
    // not is the first name. "" (this computer) is a name too.
    while (at < argc && argv[at][0] == '-') {
        const char* option = argv[at++];
        if (std::strcmp(option, EndOfOptions) == 0) {
            break;
        }
        if (Is(option, HelpShort, HelpLong)) {
            return CheckArguments{Request::Help, seconds, nullptr, nullptr, nullptr};
        }
        if (Is(option, VersionShort, VersionLong)) {
            return CheckArguments{Request::Version, seconds, nullptr, nullptr, nullptr};
        }
        const char* value = nullptr;
        if (Is(option, TimeoutShort, TimeoutLong)) {
            if (at == argc) {
                return Misuse(NoTimeoutValue, nullptr);
            }
            value = argv[at++];
        } else if (std::strncmp(option, TimeoutWithValue, sizeof TimeoutWithValue - 1) == 0) {
            value = option + sizeof TimeoutWithValue - 1;
        } else {
            return Misuse(UnknownOption, option);
        }
        seconds = ReadSeconds(value);
        if (seconds == 0) {
            return Misuse(BadTimeout, value);
        }
    }
    if (argc - at < 2) {
        return Misuse(TooFewArguments, nullptr);
    }
    if (argc - at > 2) {
        return Misuse(TooManyArguments, nullptr);
    }
    return CheckArguments{Request::Check, seconds, argv[at], argv[at + 1], nullptr};
}

Reply ReplyToRequest(const CheckArguments& arguments)
{
    switch (arguments.request) {
    case Request::Help:
        (void)std::snprintf(ReplyText, sizeof ReplyText, HelpFormat, BRINDLEPOST_VERSION,
                            LongestTimeoutSeconds, DefaultTimeoutSeconds);
        return Reply{PluginUnknown, ReplyText};
    case Request::Version:
        (void)std::snprintf(ReplyText, sizeof ReplyText, VersionFormat, BRINDLEPOST_VERSION);
        return Reply{PluginUnknown, ReplyText};
    case Request::Misuse:
    case Request::Check:
        break;
    }
    (void)std::snprintf(Scratch, sizeof Scratch, UsageFormat,
                        arguments.problem != nullptr ? arguments.problem : TooFewArguments);
    return ReplyUnknown(Scratch);
}

Reply ReplyToProbe(int probeStatus, const char* text, std::size_t length)
{
    if (probeStatus == ExitActive) {
        return Answer(OkState, PluginOk, text, length);
    }
    if (probeStatus == ExitNotActive) {
        return Answer(CriticalState, PluginCritical, text, length);
    }
    // The failure report's headline says only that it failed; its second
    // line names the step and the error.
    const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
    if (end == nullptr || end + 1 == text + length) {
        return Answer(UnknownState, PluginUnknown, text, length);
    }
    const std::size_t skipped = static_cast<std::size_t>(end - text) + 1;
    return Answer(UnknownState, PluginUnknown, end + 1, length - skipped);
}

Reply ReplyToTimeout(PendingCall pending, const char* computerName, const char* serviceName,
                     unsigned seconds)
{
    const char* computer = computerName[0] != '\0' ? computerName : ThisComputer;
    switch (pending) {
    case PendingCall::Connecting:
        (void)std::snprintf(Scratch, sizeof Scratch, ConnectingFormat, computer);
        break;
    case PendingCall::FindingName:
        (void)std::snprintf(Scratch, sizeof Scratch, ResolvingFormat, serviceName, computer);
        break;
    case PendingCall::OpeningService:
        (void)std::snprintf(Scratch, sizeof Scratch, OpeningFormat, serviceName, computer);
        break;
    case PendingCall::ReadingState:
        (void)std::snprintf(Scratch, sizeof Scratch, QueryingFormat, serviceName, computer);
        break;
    case PendingCall::Closing:
        (void)std::snprintf(Scratch, sizeof Scratch, ClosingFormat, computer);
        break;
    }
    (void)std::snprintf(Detail, sizeof Detail, TimeoutFormat, seconds, Scratch);
    return ReplyUnknown(Detail);
}

Reply ReplyToFailure(const char* what, unsigned long error)
{
    (void)std::snprintf(Detail, sizeof Detail, FailureFormat, what, error);
    return ReplyUnknown(Detail);
}

Reply ReplyUnknown(const char* detail)
{
    return Answer(UnknownState, PluginUnknown, detail, std::strlen(detail));
}
