#pragma once
/// \file
/// A score's text itself, for BGM to play without a file.

#include <string>

namespace musiclib {

/// A score's text itself, as a file would hold it, for BGM to play without a
/// file: BGM music(music::ScoreText{"250\n1 2 3 5-\n"}, 79);
struct ScoreText {
    std::string text;
};

}  // namespace musiclib
