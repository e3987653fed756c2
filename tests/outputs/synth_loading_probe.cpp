// For synth_loading_test: plays a short score through the output that
// BGM_OUTPUT names, once for each library name given (FluidSynth's library is
// asked for by that name from then on), and prints what happened:
//   output: NAME        the output each play went to
//   message: TEXT       each of the library's messages
//   FluidSynth: loaded  or "not loaded", at the end
//   synth_loading_probe [LIBRARY...]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "music.h"
#include "outputs/synth/fluidsynth_library.h"
#include "test_platform.h"

namespace {

void playOnce() {
    MusicPlayer player;
    std::printf("output: %s\n", player.midiOut->name().c_str());
    player.speed = 1;
    player.play_single("1 2");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string builtAgainst = musiclib::fluidSynthLibraryName();
    musiclib::setMessageHandler([](const std::string& message) { std::printf("message: %s\n", message.c_str()); });
    if (argc == 1) playOnce();
    for (int i = 1; i < argc; ++i) {
        musiclib::askForFluidSynthLibrary(argv[i]);
        playOnce();
    }
    bool loaded = false;
    for (const std::string& library : test::loadedSharedLibraries()) {
        if (std::filesystem::path(library).filename() == builtAgainst) loaded = true;
    }
    std::printf("FluidSynth: %s\n", loaded ? "loaded" : "not loaded");
    return 0;
}
