#pragma once

#include "common/Platform.h"

#include <cstddef>

// What a monitoring agent reads of a check: one line, "STATE - TEXT", and
// the plugin convention's exit code. Nothing here touches the platform, so
// the native unit tests cover it.

constexpr int PluginOk = 0;
constexpr int PluginCritical = 2;
constexpr int PluginUnknown = 3;

// The convention keeps "|" for performance data; in a line it stands for
// this instead.
constexpr char PerformanceDataSeparator = '|';
constexpr char SeparatorStandIn = '/';

// Appends one argument to a command line, after a space unless the line is
// empty, quoted so that the C runtime splits it back unchanged: in double
// quotes, with each double quote escaped and the backslashes before a quote,
// or before the closing one, doubled. false, and the line as it was, when
// it does not fit with its NUL in size characters.
bool AppendArgument(wchar_t* line, std::size_t size, std::size_t& used, const wchar_t* argument);

// Writes the answer for what brindlepost.exe ended with and wrote (output,
// length bytes, with room for a NUL after them; changed in place) and
// returns the exit code to end with.
int WriteAnswer(DWORD exitCode, char* output, std::size_t length);

// Writes "UNKNOWN - detail" and returns PluginUnknown.
int WriteUnknown(const char* detail);
