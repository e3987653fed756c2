#pragma once
// Keyboard notation's translation, as key2num makes it, and the way back: which
// key of the line as written a byte of the translation comes from, so that a
// problem found in the translation points at what the author typed.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace musiclib {

// Shifted keys whose translation is fixed: the black keys of the digit row,
// another rest and the chord bracket.
struct ShiftedKey {
    char key;
    std::string_view translation;
};
inline constexpr std::array<ShiftedKey, 9> kShiftedKeys = {{
    {'!', " 1,,#"}, {'@', " 2,,#"}, {'$', " 4,,#"}, {'%', " 5,,#"}, {'^', " 6,,#"},
    {'*', " 1,#"},  {'(', " 2,#"},  {'=', " 0"},    {'[', " ["},
}};

// A letter key names a note; its capital, the note's sharp.
constexpr bool isLetterKey(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a line of keyboard notation may hold, as a hint to an author who typed
// something else: "a voice in keyboard notation holds keys (digits, ...".
std::string keyboardAlphabetHint();

// key2num without a copy of its argument.
std::string translateKeys(std::string_view line);

// Asked in increasing order it walks the line once; asked for an earlier byte
// it starts again.
class KeyboardPositions {
public:
    explicit KeyboardPositions(std::string_view written) : written(written) {}

    // The index in the written line of the character whose translation holds
    // byte `translated`; the line's length for the space key2num appends.
    std::size_t writtenIndex(std::size_t translated);

private:
    std::string_view written;
    std::size_t index = 0;  // a written character, whose translation starts at `start`
    std::size_t start = 0;
};

}  // namespace musiclib
