#pragma once

#include "common/Outcome.h"

#include <cstddef>

// How much text a check can be given and must answer with, in one place.
// Everything the plugin is given comes from one command line: at most
// 32,767 UTF-16 units, each at most three bytes in UTF-8, and at most one
// argument per two units (an argument and the space after it).
constexpr std::size_t CommandLineUnits = 32768;
constexpr std::size_t MostArguments = CommandLineUnits / 2 + 1;
constexpr std::size_t ArgumentBytes = 3 * CommandLineUnits + MostArguments;

// An answer longer than this is cut short, still one line before its long
// output: more than any agent passes on (NRPE takes 64 KB).
constexpr std::size_t ReplyBytes = std::size_t{1024} * 1024;

// A key name and its NUL.
constexpr unsigned long KeyNameUnits = LongestKeyName + 1;
