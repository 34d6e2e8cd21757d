#pragma once

#include "common/Platform.h"

#include <atomic>
#include <cstddef>

// What the platform is like, kept beside its calls: the shapes its answers
// take on Windows and under Wine, turned into whole answers for the
// plugin. Portable code over services/PluginControl.h's calls, so the exe runs
// it over the platform and the unit tests over the fake's shapes.

// The listing of every Win32 service, whole. Windows returns at most 256 KB
// a call with a resume handle for the rest; Wine 8 lists all or nothing,
// ignores the handle and says what the whole list needs. The first call
// offers FirstListBytes; a call that returns nothing is made again at the
// size it asked for, up to MostListBytes; one that makes no progress fails
// with its own code, and is never repeated. Between the calls of a partial
// listing the room already given stays as it is: it holds the names. A service that Wine lists with a
// null display name (registered without one) is given its key name, as
// Windows gives it.
constexpr DWORD FirstListBytes = 64 * 1024;
constexpr DWORD MostListBytes = 8 * 1024 * 1024;
// Many times what a computer has (a few hundred; a large server some
// thousands); one with more is answered as one that could not be listed
// (ERROR_MORE_DATA), never with some of its services left out.
constexpr std::size_t MostListedServices = 16384;

// The room a listing is made in: the platform's records and their names,
// and the records copied out of each call. The caller owns it; the listing
// points into it.
struct ListingRoom
{
    alignas(8) BYTE bytes[MostListBytes];
    ENUM_SERVICE_STATUS_PROCESSW services[MostListedServices];
};

// A listing past the room's bounds fails with ERROR_MORE_DATA, and says
// which bound.
enum class ListingLimit : unsigned char
{
    None,
    Services, // more services than MostListedServices
    Bytes,    // a list longer than MostListBytes
};

struct ServiceListing
{
    const ENUM_SERVICE_STATUS_PROCESSW* services; // in the room it was made in
    std::size_t count;
    DWORD error; // 0 when whole
    ListingLimit limit;
};
ServiceListing ListServices(SC_HANDLE manager, ListingRoom& room);

// QueryServiceConfig's documented most is 8 KB, asked first; Wine (and
// Windows past that) says what a longer configuration needs, asked again up
// to the bound: a binary path as long as a command line, with room for the
// rest. The same for the answers of QueryServiceConfig2W.
constexpr DWORD FirstConfigBytes = 8 * 1024;
constexpr DWORD MostConfigBytes = 128 * 1024;

// Each reader of configurations has one of its own.
struct ConfigBuffer
{
    alignas(8) BYTE bytes[MostConfigBytes];
};

// What a configuration says beside its start type, for a listing: the
// account the service runs as (lpServiceStartName) and its program's
// command line (lpBinaryPathName), each unit for unit as the platform gave
// it, null where it gave none. The buffer they are read into serves the
// reader's next call, so they are copied into a room the check owns.
struct ConfigTexts
{
    const WCHAR* account;
    const WCHAR* path;
    bool pastRoom; // the room was full: neither was kept
};

// The room: one per check, shared by its readers, each taking its part of
// it at once. An account and a command line take some 100 units together
// (a path under Program Files, its arguments, "NT AUTHORITY\LocalService"),
// so it holds 16,384 services at 128 units each, or some 60 command lines
// of the 32,767 units one can have. A check past it keeps no part of the
// texts that did not fit, and says so.
constexpr std::size_t ConfigTextUnits = std::size_t{2} * 1024 * 1024;
struct ConfigTextRoom
{
    WCHAR units[ConfigTextUnits];
    std::atomic<std::size_t> used; // may pass ConfigTextUnits: then full
};

// Empties the room, for a new check.
void EmptyRoom(ConfigTextRoom& room);

// The start type and, where `room` is given, the texts copied into it;
// false, with the error, when the configuration cannot be read.
bool ReadConfiguration(SC_HANDLE service, ConfigBuffer& buffer, ConfigTextRoom* room,
                       DWORD& startType, ConfigTexts& texts, DWORD& error);

// Whether the platform answers a flag of the configuration.
enum class Flag : unsigned char
{
    No,
    Yes,
    NotAnswered, // the platform lacks the level (Wine 8 for both)
};

// The levels a platform has said it lacks, for the rest of one check: it
// is not asked again. Shared by the check's readers.
struct LackingLevels
{
    std::atomic<bool> triggers;
    std::atomic<bool> delayedStart;
};

// Whether the service has start triggers, or a delayed automatic start:
// false, with the error, for a failure other than a level the platform
// lacks.
bool ReadTriggers(SC_HANDLE service, ConfigBuffer& buffer, LackingLevels& lacking,
                  Flag& triggers, DWORD& error);
bool ReadDelayedStart(SC_HANDLE service, ConfigBuffer& buffer, LackingLevels& lacking,
                      Flag& delayed, DWORD& error);

// Windows refuses a command line longer than 32,767 units (206); Wine's
// CreateProcessW cuts any longer one to 32,766, so the last names may be
// missing or cut short. The length of this process's command line when it
// is that long, else 0.
constexpr std::size_t CutCommandLineUnits = 32766;
std::size_t CommandLineMayBeCut();
