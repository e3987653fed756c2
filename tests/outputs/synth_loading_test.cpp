// FluidSynth is loaded when the synthesizer first opens: a program that plays
// through a file, a port or nothing never loads it, and one whose FluidSynth
// cannot be loaded says which library and why, and plays on as any output's
// failure has it play. Each play runs in a process of its own
// (synth_loading_probe), with no sound server to reach, so that an audio
// device that fails to open does not stop FluidSynth from being loaded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/synth/fluidsynth_library.h"
#include "outputs/synth/soundfont_search.h"
#include "support.h"

namespace {

struct ProbeResult {
    std::vector<std::string> outputs;
    std::vector<std::string> messages;
    bool loaded = false;
};

ProbeResult probe(const std::string& output, const std::vector<std::string>& libraries) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "runtime");
    std::string command = "cd '" + dir.path().string() + "' && env -u BGM_SOUNDFONT -u BGM_LATENCY " +
                          (output.empty() ? std::string("-u BGM_OUTPUT") : "BGM_OUTPUT='" + output + "'") +
                          " HOME='" + dir.path().string() + "' XDG_RUNTIME_DIR='" + dir.file("runtime") +
                          "' PULSE_SERVER=unix:/nonexistent JACK_NO_START_SERVER=1"
                          " JACK_DEFAULT_SERVER=music-test-no-server " PROBE_PROGRAM;
    for (const std::string& library : libraries) command += " '" + library + "'";
    command += " > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << test::readAll(dir.file("stderr.txt"));
    ProbeResult result;
    std::istringstream lines(test::readAll(dir.file("stdout.txt")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("output: ")) result.outputs.push_back(line.substr(8));
        if (line.starts_with("message: ")) result.messages.push_back(line.substr(9));
        if (line == "FluidSynth: loaded") result.loaded = true;
    }
    return result;
}

bool soundFontInstalled() {
    std::string whyNot;
    return musiclib::findSoundFont(musiclib::SynthSettings{}, whyNot).has_value();
}

TEST(FluidSynthLoading, OnlyAProgramThatOpensTheSynthesizerLoadsIt) {
    struct Case {
        std::string output;
        bool loaded;
    };
    const Case cases[] = {
        {"file:out.mid", false},
        {"none", false},
        {"port", false},
        {"synth", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BGM_OUTPUT=" + c.output);
        if (c.loaded && !soundFontInstalled()) continue;  // with no SoundFont it is not worth loading
        const ProbeResult result = probe(c.output, {});
        EXPECT_EQ(result.loaded, c.loaded);
        ASSERT_EQ(result.outputs.size(), 1u);
    }
}

TEST(FluidSynthLoading, ALibraryThatCannotBeLoadedIsSaidAndTheOutputFallsBack) {
    if (!soundFontInstalled()) GTEST_SKIP() << "no SoundFont: FluidSynth would not be loaded";
    const std::string absent = "libfluidsynth-absent.so.0";
    const std::string reason = "cannot load FluidSynth's library " + absent + " (";
    struct Case {
        std::string output;
        std::string saidFirst;  // the message's beginning, before the system's reason
        std::string saidLast;   // and what it says plays instead
    };
    const Case cases[] = {
        {"synth", "synth: " + reason, "; playing silently (output none)"},
        {"", "default output (synth): " + reason, " instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BGM_OUTPUT=" + c.output);
        const ProbeResult result = probe(c.output, {absent});
        EXPECT_FALSE(result.loaded);
        ASSERT_EQ(result.messages.size(), 1u) << testing::PrintToString(result.messages);
        const std::string& said = result.messages[0];
        EXPECT_TRUE(said.starts_with(c.saidFirst)) << said;
        const std::size_t reasonEnds = said.find(");", c.saidFirst.size());
        EXPECT_TRUE(reasonEnds != std::string::npos && reasonEnds > c.saidFirst.size()) << "no reason: " << said;
        // Where the default has a MIDI port to fall back on, it plays there.
        EXPECT_TRUE(said.ends_with(c.saidLast) || said.ends_with("; playing silently (output none)")) << said;
    }
}

TEST(FluidSynthLoading, AFailedLoadingIsTriedAgainByTheNextOpening) {
    if (!soundFontInstalled()) GTEST_SKIP() << "no SoundFont: FluidSynth would not be loaded";
    const ProbeResult result = probe("synth", {"libfluidsynth-absent.so.0", musiclib::fluidSynthLibraryName()});
    EXPECT_TRUE(result.loaded);
    ASSERT_EQ(result.outputs.size(), 2u);
    ASSERT_FALSE(result.messages.empty());
    EXPECT_NE(result.messages[0].find("libfluidsynth-absent.so.0"), std::string::npos) << result.messages[0];
    // The second opening loads it; whatever it says then is of the audio device.
    for (std::size_t i = 1; i < result.messages.size(); ++i) {
        EXPECT_EQ(result.messages[i].find("cannot load FluidSynth"), std::string::npos) << result.messages[i];
    }
}

TEST(FluidSynthLoading, ThreadsLoadingAtOnceFindOneTable) {
    constexpr int kThreads = 8;
    std::vector<const musiclib::FluidSynthFunctions*> found(kThreads);
    std::vector<std::string> whyNot(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { found[i] = musiclib::loadFluidSynth(whyNot[i]); });
    }
    ASSERT_NE(found[0], nullptr) << whyNot[0];
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(found[i], found[0]);
        EXPECT_NE(found[i]->fluid_synth_noteon, nullptr);
    }
}

}  // namespace
