#pragma once

#include <cstddef>

// check_brindlepost.exe's side of the report's output seam: what the report
// writes is kept here, in the platform's ANSI code page, for the answer.
namespace KeptOutput
{
const char* Text();
std::size_t Length();
// Forgets what was kept; a check begins with nothing.
void Clear();
} // namespace KeptOutput
