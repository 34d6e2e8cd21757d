#include "services/Services.h"

#include "services/PluginControl.h"

#include <atomic>
#include <cstring>
#include <string>

namespace
{

// Whether a call that failed with the error asks to be made again with what
// it said it needs: more than it was offered, within the bound. Anything
// else is its failure, never a loop.
bool AskAgain(DWORD error, DWORD needed, DWORD& offered)
{
    if (error != ERROR_INSUFFICIENT_BUFFER || needed <= offered || needed > MostConfigBytes) {
        return false;
    }
    offered = needed;
    return true;
}

// QueryServiceConfig2W at a level whose answer begins with one DWORD (the
// trigger count, the delayed-start flag).
bool FirstWordOf(SC_HANDLE service, DWORD level, ConfigBuffer& buffer,
                 std::atomic<bool>& lacking, Flag& flag, DWORD& error)
{
    flag = Flag::NotAnswered;
    if (lacking.load()) {
        return true;
    }
    DWORD offered = FirstConfigBytes;
    for (;;) {
        DWORD needed = 0;
        if (ServiceControl::QueryServiceConfig2W(service, level, buffer.bytes, offered, &needed) !=
            0) {
            break;
        }
        error = ServiceControl::GetLastError();
        if (error == ERROR_INVALID_LEVEL) {
            lacking.store(true);
            return true;
        }
        if (!AskAgain(error, needed, offered)) {
            return false;
        }
    }
    DWORD word = 0;
    std::memcpy(&word, buffer.bytes, sizeof word);
    flag = word != 0 ? Flag::Yes : Flag::No;
    return true;
}

// The account and the command line, copied into the room, or neither
// where both do not fit: the units they take together are claimed at
// once, so readers at the same time never share any.
ConfigTexts KeepTexts(const QUERY_SERVICE_CONFIGW& config, ConfigTextRoom& room)
{
    const WCHAR* const from[] = {config.lpServiceStartName, config.lpBinaryPathName};
    std::size_t units[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        units[i] = from[i] == nullptr ? 0 : std::char_traits<WCHAR>::length(from[i]) + 1;
    }
    const std::size_t wanted = units[0] + units[1];
    const std::size_t at = room.used.fetch_add(wanted);
    if (at > ConfigTextUnits || wanted > ConfigTextUnits - at) {
        return ConfigTexts{nullptr, nullptr, true};
    }
    WCHAR* kept[2] = {};
    std::size_t next = at;
    for (std::size_t i = 0; i < 2; ++i) {
        if (from[i] != nullptr) {
            kept[i] = room.units + next;
            std::memcpy(kept[i], from[i], units[i] * sizeof(WCHAR));
            next += units[i];
        }
    }
    return ConfigTexts{kept[0], kept[1], false};
}

} // namespace

ServiceListing ListServices(SC_HANDLE manager, ListingRoom& room)
{
    BYTE* const ListBuffer = room.bytes;
    constexpr std::size_t ListBufferBytes = sizeof room.bytes;
    ENUM_SERVICE_STATUS_PROCESSW* const Listed = room.services;
    std::size_t count = 0;
    std::size_t used = 0; // of ListBuffer, by the calls that listed something
    DWORD resume = 0;
    DWORD offered = FirstListBytes;
    for (;;) {
        // Each call lays its records out at the start of the room it is
        // given and their names from its end: a partial list's names stay
        // where they are, and the next call gets the room after them.
        const std::size_t free = ListBufferBytes - used;
        const DWORD given = offered < free ? offered : static_cast<DWORD>(free);
        DWORD needed = 0;
        DWORD returned = 0;
        const DWORD resumedAt = resume;
        const BOOL listed = ServiceControl::EnumServicesStatusExW(
            manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, ListBuffer + used,
            given, &needed, &returned, &resume, nullptr);
        const DWORD error = listed == 0 ? ServiceControl::GetLastError() : 0;
        // More to come is progress only when something came and the handle
        // moved on, or when nothing came but a larger buffer within the
        // bound was asked for; anything else would repeat the same call.
        const bool grows = returned == 0 && needed > given && needed <= free;
        const bool movedOn = returned > 0 && resume != resumedAt;
        if (listed == 0 && error == ERROR_MORE_DATA && returned == 0 && needed > free) {
            return ServiceListing{Listed, 0, error, ListingLimit::Bytes};
        }
        if (listed == 0 && (error != ERROR_MORE_DATA || (!grows && !movedOn))) {
            return ServiceListing{Listed, 0, error, ListingLimit::None};
        }
        if (listed == 0 && grows) {
            offered = needed;
            continue;
        }
        if (returned > MostListedServices - count) {
            return ServiceListing{Listed, 0, ERROR_MORE_DATA, ListingLimit::Services};
        }
        const auto* records = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(ListBuffer + used);
        for (DWORD i = 0; i < returned; ++i) {
            ENUM_SERVICE_STATUS_PROCESSW& service = Listed[count++];
            service = records[i];
            if (service.lpDisplayName == nullptr) {
                service.lpDisplayName = service.lpServiceName;
            }
        }
        if (listed != 0) {
            return ServiceListing{Listed, count, 0, ListingLimit::None};
        }
        // The rest in one call where the platform allows: it said what the
        // rest needs.
        // The next room starts where a record may: on an 8-byte boundary.
        used += (std::size_t{given} + 7) & ~std::size_t{7};
        if (used >= ListBufferBytes) {
            return ServiceListing{Listed, 0, ERROR_MORE_DATA, ListingLimit::Bytes};
        }
        offered = needed > FirstListBytes ? needed : FirstListBytes;
    }
}

void EmptyRoom(ConfigTextRoom& room)
{
    room.used.store(0);
}

bool ReadConfiguration(SC_HANDLE service, ConfigBuffer& buffer, ConfigTextRoom* room,
                       DWORD& startType, ConfigTexts& texts, DWORD& error)
{
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.bytes);
    DWORD offered = FirstConfigBytes;
    for (;;) {
        DWORD needed = 0;
        if (ServiceControl::QueryServiceConfigW(service, config, offered, &needed) != 0) {
            break;
        }
        error = ServiceControl::GetLastError();
        if (!AskAgain(error, needed, offered)) {
            return false;
        }
    }
    startType = config->dwStartType;
    texts = room != nullptr ? KeepTexts(*config, *room) : ConfigTexts{};
    return true;
}

bool ReadTriggers(SC_HANDLE service, ConfigBuffer& buffer, LackingLevels& lacking,
                  Flag& triggers, DWORD& error)
{
    return FirstWordOf(service, SERVICE_CONFIG_TRIGGER_INFO, buffer, lacking.triggers, triggers,
                       error);
}

bool ReadDelayedStart(SC_HANDLE service, ConfigBuffer& buffer, LackingLevels& lacking,
                      Flag& delayed, DWORD& error)
{
    return FirstWordOf(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, buffer,
                       lacking.delayedStart, delayed, error);
}

std::size_t CommandLineMayBeCut()
{
    const WCHAR* line = ProcessControl::GetCommandLineW();
    const std::size_t length = line == nullptr ? 0 : std::char_traits<WCHAR>::length(line);
    return length >= CutCommandLineUnits ? length : 0;
}
