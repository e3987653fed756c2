#include "command_options.h"

#include <cstdio>

#include "midi_export.h"
#include "music/messages.h"
#include "music/voice.h"

namespace bgm {

// The most passes one file holds: more is a typing error, not a loop.
constexpr int kMostLoops = 1000;

void addLoopsOption(CLI::App& command, int& loops) {
    command.add_option("--loops", loops, "Passes of the score, one after another")
        ->capture_default_str()
        ->check(CLI::Range(1, kMostLoops));
}

void addVolumeOption(CLI::App& command, int& volume) {
    command.add_option("--volume", volume, "The velocity of every note, 1 to 127 (the demonstration's 79)")
        ->capture_default_str()
        ->check(CLI::Range(1, 127));
}

CLI::Validator ticksPerBeatCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int ticks = 0;
            if (!CLI::detail::lexical_cast(text, ticks) || ticks <= 0 || ticks % musiclib::kTicksPerBeat != 0 ||
                ticks > kLargestTicksPerBeat) {
                return "a resolution is a multiple of " + std::to_string(musiclib::kTicksPerBeat) + " ticks a beat up to " +
                       std::to_string(kLargestTicksPerBeat) + ", such as 480 or 960 (found " + text + ")";
            }
            return std::string();
        },
        "MULTIPLE OF 32");
}

// The messages hold file names and values from the command line: shown
// printable, they keep to one line and cannot move the cursor.
int reportError(int status, const std::string& message) {
    std::fprintf(stderr, "bgm: error: %s\n", musiclib::printable(message).c_str());
    return status;
}

void reportWarning(const std::string& message) {
    std::fprintf(stderr, "bgm: warning: %s\n", musiclib::printable(message).c_str());
}

}  // namespace bgm
