// bgm render in a build without FluidSynth or libsndfile: it says so.
#include <cstdio>

#include "commands.h"

// BGM_RENDER_MISSING, set by CMake, names what the build lacks.
namespace bgm {

void addRenderCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("render", "Render a score to audio (not built in: needs " BGM_RENDER_MISSING ")");
    // Whatever it is given, the answer is the same.
    command->allow_extras();
    command->callback([&status] {
        std::fprintf(stderr, "bgm: error: render is not built in: this build has no %s\n", BGM_RENDER_MISSING);
        status = kTrouble;
    });
}

}  // namespace bgm
