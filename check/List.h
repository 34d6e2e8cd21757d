#pragma once

#include "check/Judge.h"
#include "check/Reply.h"

#include <cstddef>

// --list: every service of the computer as one JSON array, one object per
// service, for discovery (an Icinga Director JSON import, Zabbix low-level
// discovery):
//   {"key":"Spooler","display_name":"Print Spooler","state":"running",
//    "start_type":"automatic","delayed_start":false,"triggers":false}
// state is --state's word for it (or the platform's number for a state
// outside them); start_type "boot", "system", "automatic", "manual" or
// "disabled"; delayed_start and triggers true or false, and null where the
// platform does not answer them (Wine 8) or the configuration could not be
// read (start_type then null too). Per-user services are left out, as the
// checks leave them out. Valid JSON for every name: quotes, backslashes
// and control characters escaped, a lone surrogate as its \u escape.
constexpr std::size_t ListBytes = std::size_t{4} * 1024 * 1024;

// The array, exit 0; UNKNOWN when it is larger than ListBytes, or when the
// check failed.
Reply ReplyToList(const Judged& judged, const SYSTEMTIME& now);
