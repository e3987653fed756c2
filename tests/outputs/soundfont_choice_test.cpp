// What the synthesizer makes of BGM_SOUNDFONT: a file that is no SoundFont
// is refused with one reason and nothing on standard error from the loaders
// (a damaged one too), and a FIFO never blocks the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "music/configuration.h"
#include "outputs/synth/synth_engine.h"
#include "standard_error_capture.h"
#include "support.h"

namespace {

const std::string kInstalledSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class SoundFontSetting : public testing::Test {
protected:
    void TearDown() override { unsetenv("BGM_SOUNDFONT"); }
};

struct Attempt {
    bool created = false;
    std::string whyNot;
    std::string soundFont;
};

Attempt createEngine() {
    Attempt attempt;
    auto engine = musiclib::SynthEngine::create(musiclib::synthSettingsFor(musiclib::configurationFromEnvironment()), attempt.whyNot);
    attempt.created = engine != nullptr;
    if (engine) attempt.soundFont = engine->soundFont();
    return attempt;
}

// Creates the engine under a watchdog: a reader left blocked on the FIFO is
// set free by opening its other end, so a hang fails the test instead of
// stopping the run.
Attempt createEngineWithin(std::chrono::milliseconds limit, const std::string& fifo) {
    std::future<Attempt> attempt = std::async(std::launch::async, createEngine);
    if (attempt.wait_for(limit) == std::future_status::ready) return attempt.get();
    ADD_FAILURE() << "creating the engine blocked";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    return attempt.get();
}

TEST_F(SoundFontSetting, OnlyARegularReadableSoundFontIsLoaded) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe.sf2");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = dir.write("notes.sf2", "this is not a SoundFont\n");
    const std::string unreadable = dir.write("unreadable.sf2", std::string("RIFF\4\0\0\0sfbk", 12));
    chmod(unreadable.c_str(), 0);
    const bool rootReadsAnything = geteuid() == 0;

    struct Case {
        std::string path;
        std::string whyNotEnds;  // empty: the SoundFont loads
    };
    const Case cases[] = {
        {dir.file("missing.sf2"), "cannot be read: No such file or directory"},
        {text + "/inside.sf2", "cannot be read: Not a directory"},
        {dir.path().string(), "is not a regular file"},
        {fifo, "is not a regular file"},
        {text, "is not a SoundFont (no RIFF sfbk header)"},
        {dir.write("cut.sf2", "RIFF\x10\0\0"), "is not a SoundFont (no RIFF sfbk header)"},
        {dir.write("sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), "is not a SoundFont (no RIFF sfbk header)"},
        {unreadable, "cannot be read: Permission denied"},
        {kInstalledSoundFont, ""},
    };
    for (const Case& c : cases) {
        if (c.path == unreadable && rootReadsAnything) continue;
        if (c.path == kInstalledSoundFont && !std::filesystem::exists(kInstalledSoundFont)) continue;
        SCOPED_TRACE(c.path);
        setenv("BGM_SOUNDFONT", c.path.c_str(), 1);
        test::StandardErrorCapture standardError;
        const Attempt attempt = createEngineWithin(std::chrono::milliseconds(static_cast<int>(test::slack(10000))), fifo);
        standardError.restore();
        EXPECT_EQ(standardError.text(), "");
        if (c.whyNotEnds.empty()) {
            EXPECT_TRUE(attempt.created) << attempt.whyNot;
            EXPECT_EQ(attempt.soundFont, c.path);
        } else {
            EXPECT_FALSE(attempt.created);
            EXPECT_EQ(attempt.whyNot, "the SoundFont \"" + c.path + "\" that BGM_SOUNDFONT names " + c.whyNotEnds);
        }
    }
}

// One that starts as a SoundFont but is cut short: FluidSynth's loaders fail
// on it, and what GLib would print for them stays off standard error.
TEST_F(SoundFontSetting, ADamagedSoundFontIsSaidInTheLibrarysLineAlone) {
    if (!std::filesystem::exists(kInstalledSoundFont)) GTEST_SKIP() << "no " << kInstalledSoundFont;
    test::TempDir dir;
    const std::string damaged = dir.write("damaged.sf2", test::readAll(kInstalledSoundFont).substr(0, 200000));
    setenv("BGM_SOUNDFONT", damaged.c_str(), 1);
    test::StandardErrorCapture standardError;
    const Attempt attempt = createEngine();
    standardError.restore();
    EXPECT_FALSE(attempt.created);
    EXPECT_EQ(attempt.whyNot, "cannot load the SoundFont \"" + damaged + "\" that BGM_SOUNDFONT names");
    EXPECT_EQ(standardError.text(), "");
    // A player's synthesizer loads its SoundFont behind the program, and
    // still says at once that one cut short cannot be loaded.
    std::string whyNot;
    EXPECT_EQ(musiclib::SynthEngine::create(musiclib::synthSettingsFor(musiclib::configurationFromEnvironment()), whyNot,
                                            musiclib::SynthEngine::Loading::later),
              nullptr);
    EXPECT_EQ(whyNot, attempt.whyNot);
}

TEST_F(SoundFontSetting, TheConfigurationsChoicesReachTheSynthesizer) {
    test::TempDir dir;
    musiclib::Configuration configuration;
    configuration.soundFont = dir.write("notes.sf2", "not a SoundFont");
    std::string whyNot;
    EXPECT_FALSE(musiclib::SynthEngine::create(musiclib::synthSettingsFor(configuration), whyNot));
    EXPECT_EQ(whyNot, "the SoundFont \"" + configuration.soundFont +
                          "\" that the program's configuration names is not a SoundFont (no RIFF sfbk header)");

    // The latency buys periods of audio ahead; never fewer than two (unset,
    // the system decides: tests/outputs/synth_settings_test.cpp).
    struct Case {
        std::chrono::milliseconds latency;
        int periods;
    };
    for (const Case c : {Case{std::chrono::milliseconds(5), 2},
                         Case{std::chrono::milliseconds(100), 5}, Case{std::chrono::milliseconds(1000), 44}}) {
        configuration.latency = c.latency;
        EXPECT_EQ(musiclib::synthSettingsFor(configuration).periods, c.periods) << c.latency.count();
    }
}

}  // namespace
