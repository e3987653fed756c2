// ALSA and JACK are kept quiet only while the library probes and opens: a
// program's own handlers for them are back in place afterwards.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cstdlib>
#include <optional>

extern "C" {
#include <alsa/asoundlib.h>
}

#include "music/output_choice.h"
#include "outputs/sound_systems/quiet_sound_libraries.h"
#include "support.h"

namespace {

int programsAlsaMessages = 0;  // ALSA's local handler runs on the thread that raises the message
void programsAlsaHandler(const char*, int, const char*, int, const char*, va_list) { ++programsAlsaMessages; }
void programsJackError(const char*) {}
void programsJackInfo(const char*) {}

// An unknown device name: ALSA says so through its handler.
void askAlsaForAMissingDevice() {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "music-test-no-such-device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        snd_pcm_close(pcm);
    }
}

class ProgramsOwnHandlers : public testing::Test {
protected:
    void SetUp() override {
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_DEFAULT_SERVER", "music-test-no-server", 1);
        previousAlsa = snd_lib_error_set_local(programsAlsaHandler);
        jack_set_error_function(programsJackError);
        jack_set_info_function(programsJackInfo);
    }
    void TearDown() override {
        snd_lib_error_set_local(previousAlsa);
        jack_set_error_function(nullptr);
        jack_set_info_function(nullptr);
    }
    snd_local_error_handler_t previousAlsa = nullptr;
};

TEST_F(ProgramsOwnHandlers, AreBackAfterEachOutputIsOpened) {
    for (const musiclib::OutputKind kind : {musiclib::OutputKind::Synth, musiclib::OutputKind::Port}) {
        SCOPED_TRACE(static_cast<int>(kind));
        {
            test::CapturedMessages messages;  // no device here is no concern of this test
            musiclib::openOutput(musiclib::OutputChoice{kind, {}});
        }
        EXPECT_EQ(jack_error_callback, &programsJackError);
        EXPECT_EQ(jack_info_callback, &programsJackInfo);
        EXPECT_EQ(snd_lib_error_set_local(programsAlsaHandler), &programsAlsaHandler);
    }
}

TEST_F(ProgramsOwnHandlers, AreQuietOnlyWhileAQuietingLives) {
    programsAlsaMessages = 0;
    {
        const musiclib::QuietAlsa quiet;
        askAlsaForAMissingDevice();
    }
    EXPECT_EQ(programsAlsaMessages, 0);
    askAlsaForAMissingDevice();
    EXPECT_GT(programsAlsaMessages, 0);

    // Two threads' openings may overlap in any order; the program's JACK
    // handlers return when the last one ends.
    std::optional<musiclib::QuietJack> first, second;
    first.emplace();
    second.emplace();
    EXPECT_NE(jack_error_callback, &programsJackError);
    first.reset();
    EXPECT_NE(jack_error_callback, &programsJackError);
    second.reset();
    EXPECT_EQ(jack_error_callback, &programsJackError);
    EXPECT_EQ(jack_info_callback, &programsJackInfo);
}

}  // namespace
