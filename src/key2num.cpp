/*
 * Turns a keyboard-notation line into numbered notation one character at a time: digits and
 * letters each become a space and their table entry, capitals add a sharp, a few shifted keys get
 * fixed texts, and anything else is copied as it is.
 */
#include "music.h"

#include <string_view>

namespace {

// Shifted keys whose translation is fixed: the black keys of the digit row,
// another rest and the chord bracket.
std::string_view shiftedKey(char c) {
    switch (c) {
        case '!': return " 1,,#";
        case '@': return " 2,,#";
        case '$': return " 4,,#";
        case '%': return " 5,,#";
        case '^': return " 6,,#";
        case '*': return " 1,#";
        case '(': return " 2,#";
        case '=': return " 0";
        case '[': return " [";
        // An empty view means no fixed translation, so the caller copies the character unchanged.
        default: return {};
    }
}

}  // namespace

std::string key2num(std::string line) {
    // The added space is copied through, so every result ends with a space.
    line += ' ';
    std::string result;
    result.reserve(line.size() * 4);
    for (const char c : line) {
        if (c >= '0' && c <= '9') {
            result += ' ';
            result += nkey[static_cast<std::size_t>(c - '0')];
        } else if (c >= 'a' && c <= 'z') {
            result += ' ';
            result += lkey[static_cast<std::size_t>(c - 'a')];
        } else if (c >= 'A' && c <= 'Z') {
            result += ' ';
            // A capital reuses its lowercase entry, then adds '#'.
            result += lkey[static_cast<std::size_t>(c - 'A')];
            result += '#';
        } else if (const std::string_view shifted = shiftedKey(c); !shifted.empty()) {
            result += shifted;
        } else {
            result += c;
        }
    }
    // Drops whatever the reserve allowed beyond the text actually written.
    result.shrink_to_fit();
    return result;
}
