/*
 * Picks a port by emptiness, number or name substring, scanning `ports` in order and returning the
 * first match.
 */
#include "outputs/ports/port_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace musiclib {

const MidiPort* choosePort(const std::vector<MidiPort>& ports, std::string_view which) {
    unsigned number = 0;
    // Digits only and at most eight of them, so the number always fits in an unsigned: "12" picks
    // port 12, while "12a" or a nine-digit string is matched as a name.
    const bool byNumber = !which.empty() && which.size() < 9 &&
                          std::all_of(which.begin(), which.end(), [](unsigned char c) { return std::isdigit(c); });
    if (byNumber) std::from_chars(which.data(), which.data() + which.size(), number);
    for (const MidiPort& port : ports) {
        // Empty `which` skips loopback ports; a name match is case-sensitive.
        const bool matches = which.empty() ? !port.loopback
                             : byNumber    ? port.number == number
                                           : port.name.find(which) != std::string::npos;
        if (matches) return &port;
    }
    return nullptr;
}

}  // namespace musiclib
