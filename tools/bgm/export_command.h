#pragma once
// bgm export, callable without its command line, for the tests.

#include <string>

#include "command_options.h"

namespace bgm {

struct ExportRequest {
    std::string score;
    std::string output;
    int loops = 1;
    int volume = kDefaultVolume;
    int ticksPerBeat = 480;
    bool ring = false;
};

// Writes the file; returns the exit status, having said what went wrong.
int exportScore(const ExportRequest& request);

}  // namespace bgm
