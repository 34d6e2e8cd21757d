#include "check/KeptOutput.h"

#include "report/ReportOutput.h"

#include <cstdarg>
#include <cstdio>

namespace
{

// The report writes at most one line with both names, which come from one
// command line of at most 32,767 UTF-16 units, each at most three bytes in
// the ANSI code page (UTF-8 among them), and the fixed texts.
constexpr std::size_t Capacity = 3 * 32768 + 1024;
char Kept[Capacity];
std::size_t Used = 0;

} // namespace

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own contract, across a link-time seam
void ReportOutput::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(Kept + Used, Capacity - Used, format, arguments);
    va_end(arguments);
    // Cut short, if it ever did not fit: the text stays NUL-terminated.
    if (written > 0) {
        const auto count = static_cast<std::size_t>(written);
        Used = count < Capacity - Used ? Used + count : Capacity - 1;
    }
}

const char* KeptOutput::Text()
{
    return Kept;
}

std::size_t KeptOutput::Length()
{
    return Used;
}

void KeptOutput::Clear()
{
    Used = 0;
    Kept[0] = '\0';
}
