#pragma once

#include "common/Platform.h"

// Whether the computer's name says this computer, whose uptime the plugin
// can read for itself: empty, ".", a loopback form (localhost, any
// 127.x.y.z, ::1, [::1]) or one of its own names (NetBIOS, DNS host, fully
// qualified), with or without the leading backslashes and a trailing dot,
// in any case by the platform's rule.
bool IsThisComputer(const WCHAR* computer);
