// The MIDI key of a degree at an octave row, from a pair of key tables.
#include "music/voice.h"

namespace music {

std::optional<int> keyFor(const KeyTables& tables, int degree, std::int64_t row, bool sharp) {
    if (degree < 1 || degree > 7) return std::nullopt;
    const int position = degree - 1;
    std::int64_t key;
    if (row >= 0 && row <= 6) {
        const std::size_t index = static_cast<std::size_t>(7 * row + position);
        key = tables.natural[index];
        if (sharp) {
            const std::int32_t sharpKey = tables.sharp[index];
            key = sharpKey >= 0 ? sharpKey : key + 1;
        }
    } else {
        // Twelve keys a row, counted from the middle row.
        const std::size_t index = static_cast<std::size_t>(7 * kMiddleRow + position);
        key = tables.natural[index] + 12 * (row - kMiddleRow);
        if (sharp) {
            const std::int32_t sharpKey = tables.sharp[index];
            key = (sharpKey >= 0 ? sharpKey : tables.natural[index] + 1) + 12 * (row - kMiddleRow);
        }
    }
    if (key < 0 || key > 127) return std::nullopt;
    return static_cast<int>(key);
}

}  // namespace music
