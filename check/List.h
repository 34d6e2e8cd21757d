#pragma once

#include "check/Judge.h"
#include "check/Reply.h"

#include <cstddef>

// --list: every service of the computer as one JSON array, one object per
// service, for discovery (an Icinga Director JSON import, Zabbix low-level
// discovery), one file of many computers' arrays keyed by computer and key:
//   {"key":"Spooler","display_name":"Print Spooler","state":"running",
//    "start_type":"automatic","delayed_start":false,"triggers":false,
//    "computer":"srv01","account":"LocalSystem",
//    "path":"C:\\Windows\\System32\\spoolsv.exe","replaced":[]}
// state is --state's word for it (or the platform's number for a state
// outside them); start_type "boot", "system", "automatic", "manual" or
// "disabled"; delayed_start and triggers true or false, and null where the
// platform does not answer them (Wine 8) or the configuration could not be
// read (start_type then null too). computer is the COMPUTER argument as it
// was given ("" for this computer); account (lpServiceStartName) and path
// (lpBinaryPathName, the command line) are the configuration's, null where
// it could not be read or the platform gave none. Per-user services are
// left out, as the checks leave them out. Valid JSON for every name:
// quotes, backslashes and control characters escaped; a surrogate without
// its partner, which no UTF-8 holds and strict readers refuse even as a
// \u escape, is U+FFFD, and "replaced" names the fields that held one
// ("key", "display_name", "computer", "account", "path"), [] for most:
// every other unit is exact.
constexpr std::size_t ListBytes = std::size_t{4} * 1024 * 1024;

// The array, exit 0; UNKNOWN when it is larger than ListBytes, when the
// accounts and command lines were more than the check's room holds
// (services/Services.h), or when the check failed.
Reply ReplyToList(const Judged& judged, const SYSTEMTIME& now);
