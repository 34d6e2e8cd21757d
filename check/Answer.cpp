#include "check/Answer.h"

#include "common/Types.h"

#include <cstdio>

namespace
{

constexpr char OkState[] = "OK";
constexpr char CriticalState[] = "CRITICAL";
constexpr char UnknownState[] = "UNKNOWN";
constexpr char NoLine[] = "brindlepost.exe wrote no line";
constexpr char OtherStatus[] = "brindlepost.exe ended with status %lu (0x%08lX), not 1, 0 or -1";

// Ends the line that begins at start at its CR LF (or bare LF), turns the
// separator into its stand-in, and returns where the next line begins.
std::size_t CutLine(char* output, std::size_t length, std::size_t start)
{
    std::size_t at = start;
    while (at < length && output[at] != '\n') {
        if (output[at] == PerformanceDataSeparator) {
            output[at] = SeparatorStandIn;
        }
        ++at;
    }
    const std::size_t next = at < length ? at + 1 : at;
    if (at > start && output[at - 1] == '\r') {
        --at;
    }
    output[at] = '\0';
    return next;
}

int WriteLine(const char* state, const char* text, int code)
{
    std::printf("%s - %s\n", state, text);
    return code;
}

} // namespace

bool AppendArgument(wchar_t* line, std::size_t size, std::size_t& used, const wchar_t* argument)
{
    std::size_t at = used;
    // Room for a character, and still for the closing quote and the NUL.
    const auto put = [&](wchar_t c) {
        if (at + 3 > size) {
            return false;
        }
        line[at++] = c;
        return true;
    };
    bool fits = (used == 0 || put(L' ')) && put(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t* c = argument; fits && *c != L'\0'; ++c) {
        if (*c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal but before a quote: there each is doubled,
        // and the quote escaped.
        const std::size_t count = *c == L'"' ? backslashes * 2 + 1 : backslashes;
        for (std::size_t i = 0; fits && i < count; ++i) {
            fits = put(L'\\');
        }
        backslashes = 0;
        fits = fits && put(*c);
    }
    // The closing quote follows: the trailing backslashes are doubled too.
    for (std::size_t i = 0; fits && i < backslashes * 2; ++i) {
        fits = put(L'\\');
    }
    if (!fits) {
        line[used] = L'\0';
        return false;
    }
    line[at++] = L'"';
    line[at] = L'\0';
    used = at;
    return true;
}

int WriteAnswer(DWORD exitCode, char* output, std::size_t length)
{
    // The first line is the result line, or the failure report's headline;
    // the report's detail is its second.
    const std::size_t second = CutLine(output, length, 0);
    if (exitCode == static_cast<DWORD>(ExitActive) || exitCode == static_cast<DWORD>(ExitNotActive)) {
        if (output[0] == '\0') {
            return WriteUnknown(NoLine);
        }
        return exitCode == static_cast<DWORD>(ExitActive) ? WriteLine(OkState, output, PluginOk)
                                                          : WriteLine(CriticalState, output, PluginCritical);
    }
    if (exitCode == static_cast<DWORD>(ExitFailed)) {
        (void)CutLine(output, length, second);
        const char* detail = output + second;
        return WriteUnknown(detail[0] != '\0' ? detail : output[0] != '\0' ? output : NoLine);
    }
    char detail[96];
    (void)std::snprintf(detail, sizeof detail, OtherStatus, static_cast<unsigned long>(exitCode),
                        static_cast<unsigned long>(exitCode));
    return WriteUnknown(detail);
}

int WriteUnknown(const char* detail)
{
    return WriteLine(UnknownState, detail, PluginUnknown);
}
