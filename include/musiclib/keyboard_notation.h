#pragma once
/// \file
/// Keyboard notation: each key of a computer keyboard names a note, and a line
/// of keys translates into a line of numbered notation (music/voice.h).

#include <array>
#include <string>
#include <string_view>

#include "musiclib/export.h"

/// The note each digit key names, from '0' to '9'.
inline constexpr std::array<std::string_view, 10> nkey = {
    "3,", "1,,", "2,,", "3,,", "4,,", "5,,", "6,,", "7,,", "1,", "2,",
};
/// The note each letter key names, from 'a' to 'z'; the capital is its sharp.
inline constexpr std::array<std::string_view, 26> lkey = {
    "7",  "6^^", "4^^", "2^", "6,", "3^", "4^", "5^",  "4",  "6^",  "7^", "1^^", "0",
    "7^^", "5",  "6",   "4,", "7,", "1^", "1",  "3",   "5^^", "5,", "3^^", "2",  "2^^",
};

/// Translates one line of keyboard notation into numbered notation.
MUSIC_API std::string key2num(std::string line);
