#pragma once
// bgm render, callable without its command line, for the tests.

#include <string>

#include "command_options.h"

namespace bgm {

struct RenderRequest {
    std::string score;
    std::string output;
    int loops = 1;
    int volume = kDefaultVolume;
    int sampleRate = 44100;
    std::string soundFont;  // empty: found as the live output finds it
    bool seamless = false;
};

// Writes the file; returns the exit status, having said what went wrong.
int renderScore(const RenderRequest& request);

}  // namespace bgm
