#pragma once

#include "check/Judge.h"

// What a monitoring agent reads of a check: the plugin convention's exit
// code and its text.

constexpr int PluginOk = 0;
constexpr int PluginWarning = 1;
constexpr int PluginCritical = 2;
constexpr int PluginUnknown = 3;
static_assert(static_cast<int>(Level::Ok) == PluginOk &&
                  static_cast<int>(Level::Warning) == PluginWarning &&
                  static_cast<int>(Level::Critical) == PluginCritical &&
                  static_cast<int>(Level::Unknown) == PluginUnknown,
              "a level is its exit code");

// The text to write, as it is, and the code to end with. The text lives in
// the room of the stage that made it until that stage answers again.
struct Reply
{
    int code;
    const char* text;
};
