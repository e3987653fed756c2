// The MIDI key of a degree at an octave row, from a pair of key tables.
#include "music/voice.h"

namespace musiclib {

std::int64_t unboundedKey(const KeyTables& tables, int degree, std::int64_t row, bool sharp) {
    const int position = degree - 1;
    if (row >= 0 && row <= 6) {
        const std::size_t index = static_cast<std::size_t>(7 * row + position);
        if (!sharp) return tables.natural[index];
        const std::int32_t sharpKey = tables.sharp[index];
        return sharpKey >= 0 ? sharpKey : tables.natural[index] + 1;
    }
    // Twelve keys a row, counted from the middle row.
    const std::size_t index = static_cast<std::size_t>(7 * kMiddleRow + position);
    const std::int32_t sharpKey = tables.sharp[index];
    const std::int64_t middle = !sharp ? tables.natural[index] : sharpKey >= 0 ? sharpKey : tables.natural[index] + 1;
    return middle + 12 * (row - kMiddleRow);
}

std::optional<int> keyFor(const KeyTables& tables, int degree, std::int64_t row, bool sharp) {
    if (degree < 1 || degree > 7) return std::nullopt;
    const std::int64_t key = unboundedKey(tables, degree, row, sharp);
    if (key < 0 || key > 127) return std::nullopt;
    return static_cast<int>(key);
}

}  // namespace musiclib
