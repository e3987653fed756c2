/*
 * Translates a line of keyboard notation into the score notation one character at a time, and maps
 * bytes of that translation back to the character written. translatedLength must agree byte for
 * byte with what appendTranslation appends, since KeyboardPositions::writtenIndex walks the
 * written line by summing those lengths. key2num at the end is the global entry point over
 * translateKeys.
 */
#include "music/keyboard_notation.h"

#include <string_view>

#include "core/keyboard_translation.h"
#include "core/notation.h"

namespace {

// An empty view means the key is not shifted; this works because no entry of kShiftedKeys has an
// empty translation.
std::string_view shiftedKey(char c) {
    for (const musiclib::ShiftedKey& shifted : musiclib::kShiftedKeys) {
        if (shifted.key == c) return shifted.translation;
    }
    return {};
}

// The length of one character's translation.
std::size_t translatedLength(char c) {
    // One byte for kStepEnd plus the table entry, and for a capital one more for kSharp; the
    // counts hold only while each of those adds a single byte.
    if (c >= '0' && c <= '9') return 1 + nkey[static_cast<std::size_t>(c - '0')].size();
    if (c >= 'a' && c <= 'z') return 1 + lkey[static_cast<std::size_t>(c - 'a')].size();
    if (c >= 'A' && c <= 'Z') return 2 + lkey[static_cast<std::size_t>(c - 'A')].size();
    if (const std::string_view shifted = shiftedKey(c); !shifted.empty()) return shifted.size();
    return 1;
}

// Each key is a step of its own: its translation begins by ending the last.
void appendTranslation(std::string& result, char c) {
    if (c >= '0' && c <= '9') {
        result += musiclib::notation::kStepEnd;
        result += nkey[static_cast<std::size_t>(c - '0')];
    } else if (c >= 'a' && c <= 'z') {
        result += musiclib::notation::kStepEnd;
        result += lkey[static_cast<std::size_t>(c - 'a')];
    } else if (c >= 'A' && c <= 'Z') {
        result += musiclib::notation::kStepEnd;
        result += lkey[static_cast<std::size_t>(c - 'A')];
        result += musiclib::notation::kSharp;
    } else if (const std::string_view shifted = shiftedKey(c); !shifted.empty()) {
        result += shifted;
    } else {
        result += c;
    }
}

}  // namespace

namespace musiclib {

std::string translateKeys(std::string_view line) {
    std::string result;
    // A guess of four bytes a character, so most lines never reallocate; the spare room is given
    // back below.
    result.reserve((line.size() + 1) * 4);
    for (const char c : line) appendTranslation(result, c);
    // So that the last step ends where the line does.
    appendTranslation(result, notation::kStepEnd);
    result.shrink_to_fit();
    return result;
}

std::string keyboardAlphabetHint() {
    std::string keys;
    for (const ShiftedKey& shifted : kShiftedKeys) {
        // '[' is left out because lengthChordAndBarHint already names it among the chords.
        if (shifted.key == notation::kChordOpen) continue;  // named with the chords
        keys += std::string(keys.empty() ? "" : " ") + shifted.key;
    }
    return "a voice in keyboard notation holds keys (digits, letters and " + keys + "), the marks " +
           notation::kOctaveDown + ' ' + notation::kSharp + ' ' + notation::lengthChordAndBarHint();
}

// A byte earlier than the current character's start restarts the walk from 0. For example, if 'a'
// and 'b' each translate to 3 bytes, byte 4 of "ab" gives index 1, and any byte from 6 on gives 2,
// the line's length.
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

}  // namespace musiclib

// Takes its argument by value and then translates a view of it.
std::string key2num(std::string line) { return musiclib::translateKeys(line); }
