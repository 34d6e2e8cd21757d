#include "report/ReportOutput.h"

#include <cstdarg>
#include <cstdio>

// The command's report: the runtime's buffered standard output in text mode,
// so each "\n" reaches a file or pipe as CR LF on Windows. What a write
// returns is not looked at: the exit status is the probe's alone.
// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own contract, across a link-time seam
void ReportOutput::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    (void)std::vprintf(format, arguments);
    va_end(arguments);
}
