#pragma once

#include <string>

// Whether a plugin's answer is a timeout's: its first line is "LEVEL - timed
// out after N s ...", at whatever level the services read before the time
// was up gave it (UNKNOWN when none, CRITICAL when one read was stopped). A
// timed-out run is reported as timed out, never as a time or a count.
constexpr char TimedOutMark[] = " - timed out after ";

inline bool AnsweredTimedOut(const std::string& answer)
{
    for (const char* level : {"OK", "WARNING", "CRITICAL", "UNKNOWN"}) {
        const std::string head = std::string(level) + TimedOutMark;
        if (answer.compare(0, head.size(), head) == 0) {
            return true;
        }
    }
    return false;
}
