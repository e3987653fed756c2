#pragma once
// Score text as an editor counts it: characters are UTF-8 code points, and a
// byte that begins no valid sequence is a character of its own.

#include <cstddef>
#include <string_view>

namespace musiclib {

// The length of the character that starts at byte `i`: 1 to 4, and 1 for a
// byte that begins no valid sequence.
inline std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                ? 4
                                                                             : 1;
    if (length == 1 || i + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// Columns of bytes in one line, counted from 1. Asked in increasing order it
// walks the line once; asked for an earlier byte it starts again.
class CharacterColumns {
public:
    explicit CharacterColumns(std::string_view text) : text(text) {}

    // The column of the character that holds byte `byte` (the column after
    // the last character for a byte at or past the end).
    std::size_t columnOf(std::size_t byte) {
        if (byte < start) {
            start = 0;
            column = 1;
        }
        while (start < text.size()) {
            const std::size_t length = characterLength(text, start);
            if (byte < start + length) break;
            start += length;
            ++column;
        }
        return column;
    }
    // The first byte of the character that holds byte `byte`.
    std::size_t characterStart(std::size_t byte) {
        columnOf(byte);
        return start;
    }

private:
    std::string_view text;
    std::size_t start = 0;   // the first byte of the character at `column`
    std::size_t column = 1;
};

}  // namespace musiclib
