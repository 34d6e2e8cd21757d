#pragma once

// Where the report's text goes: printf's contract, one call per write. The
// command links the definition that prints to standard output
// (app/StandardOutput.cpp); check_brindlepost.exe links one that keeps the
// text for its own answer (check/KeptOutput.cpp). The format is always one
// of the report's own constants; names only ever arrive through "%s".
namespace ReportOutput
{
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);
} // namespace ReportOutput
