#include "music/keyboard_notation.h"

#include <string_view>

#include "core/keyboard_translation.h"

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
        default: return {};
    }
}

// The length of one character's translation.
std::size_t translatedLength(char c) {
    if (c >= '0' && c <= '9') return 1 + nkey[static_cast<std::size_t>(c - '0')].size();
    if (c >= 'a' && c <= 'z') return 1 + lkey[static_cast<std::size_t>(c - 'a')].size();
    if (c >= 'A' && c <= 'Z') return 2 + lkey[static_cast<std::size_t>(c - 'A')].size();
    if (const std::string_view shifted = shiftedKey(c); !shifted.empty()) return shifted.size();
    return 1;
}

void appendTranslation(std::string& result, char c) {
    if (c >= '0' && c <= '9') {
        result += ' ';
        result += nkey[static_cast<std::size_t>(c - '0')];
    } else if (c >= 'a' && c <= 'z') {
        result += ' ';
        result += lkey[static_cast<std::size_t>(c - 'a')];
    } else if (c >= 'A' && c <= 'Z') {
        result += ' ';
        result += lkey[static_cast<std::size_t>(c - 'A')];
        result += '#';
    } else if (const std::string_view shifted = shiftedKey(c); !shifted.empty()) {
        result += shifted;
    } else {
        result += c;
    }
}

}  // namespace

namespace music {

std::string translateKeys(std::string_view line) {
    std::string result;
    result.reserve((line.size() + 1) * 4);
    for (const char c : line) appendTranslation(result, c);
    appendTranslation(result, ' ');
    result.shrink_to_fit();
    return result;
}

std::size_t KeyboardPositions::writtenIndex(std::size_t translated) {
    if (translated < start) {
        index = 0;
        start = 0;
    }
    while (index < written.size()) {
        const std::size_t length = translatedLength(written[index]);
        if (translated < start + length) break;
        start += length;
        ++index;
    }
    return index;
}

}  // namespace music

std::string key2num(std::string line) { return music::translateKeys(line); }
