#pragma once
// Score text as messages show it: the first bytes, and those that would not
// print (or would end the quotes around them) as \xNN.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace musiclib {

inline std::string printableText(std::string_view text, std::size_t most) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    if (text.size() > most) shown += "...";
    return shown;
}

}  // namespace musiclib
