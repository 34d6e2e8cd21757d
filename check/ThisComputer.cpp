/*
 * Decides whether a computer name means the local machine by comparing it as text, without
 * resolving it. IsThisComputer strips two leading backslashes and one trailing dot, then tries the
 * fixed loopback names, the 127.x.y.z form and last the computer's own names. The first match ends
 * the search, so those names are asked for only when the fixed forms have failed.
 */
#include "check/ThisComputer.h"

#include "check/Pattern.h"
#include "services/PluginControl.h"

#include <cstddef>
#include <cstring>

namespace
{

constexpr const char* LoopbackNames[] = {"localhost", "::1", "[::1]"};
constexpr COMPUTER_NAME_FORMAT OwnNames[] = {ComputerNameNetBIOS, ComputerNameDnsHostname,
                                             ComputerNameDnsFullyQualified};
// A DNS name runs to 255 characters; a longer one is no name of this computer.
constexpr DWORD NameUnits = 256;
constexpr unsigned LoopbackNetwork = 127;
constexpr unsigned AddressParts = 4;
constexpr unsigned MostInAPart = 255;

std::size_t UnitsOf(const WCHAR* text)
{
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    return units;
}

// Against one of the fixed ASCII names above, each short.
bool SameAsAscii(const WCHAR* text, std::size_t units, const char* ascii)
{
    // Needs no NUL: the length goes along to SameInAnyCase, so a name may fill the whole array.
    WCHAR wide[16] = {};
    const std::size_t asciiUnits = std::strlen(ascii);
    if (asciiUnits > sizeof wide / sizeof wide[0]) {
        return false;
    }
    for (std::size_t at = 0; at < asciiUnits; ++at) {
        wide[at] = static_cast<WCHAR>(ascii[at]);
    }
    return SameInAnyCase(text, units, wide, asciiUnits);
}

// 127.x.y.z, each part a decimal number of at most three digits up to 255.
bool IsLoopbackAddress(const WCHAR* text, std::size_t units)
{
    std::size_t at = 0;
    for (unsigned part = 0; part < AddressParts; ++part) {
        if (part > 0) {
            if (at >= units || text[at] != '.') {
                return false;
            }
            ++at;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // Stopping at three digits leaves a fourth to fail the test for a dot or for the end, so
        // 127.0.0.0001 is refused, and value cannot pass 999.
        for (; at < units && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
        }
        if (digits == 0 || value > MostInAPart || (part == 0 && value != LoopbackNetwork)) {
            return false;
        }
    }
    return at == units;
}

} // namespace

bool IsThisComputer(const WCHAR* computer)
{
    if (computer[0] == '\\' && computer[1] == '\\') {
        computer += 2;
    }
    std::size_t units = UnitsOf(computer);
    // Tested before the trailing dot is cut, since "." would become empty; it also keeps units - 1
    // below from wrapping.
    if (units == 0 || SameAsAscii(computer, units, ".")) {
        return true;
    }
    // A trailing dot is DNS's root: the same name, fully qualified.
    if (computer[units - 1] == '.') {
        --units;
    }
    for (const char* name : LoopbackNames) {
        if (SameAsAscii(computer, units, name)) {
            return true;
        }
    }
    if (IsLoopbackAddress(computer, units)) {
        return true;
    }
    for (const COMPUTER_NAME_FORMAT format : OwnNames) {
        WCHAR own[NameUnits] = {};
        // In and out: the buffer's size before the call, the name's length without its NUL after
        // it, so it is set anew for each format. A format that fails or gives an empty name is
        // passed over.
        DWORD length = NameUnits;
        if (ServiceControl::GetComputerNameExW(format, own, &length) != 0 && length > 0 &&
            SameInAnyCase(computer, units, own, length)) {
            return true;
        }
    }
    return false;
}
