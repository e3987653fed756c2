// The demonstration program on a machine with no sound card and no sound
// server: standard error holds the library's one line saying what it plays
// on instead, and nothing that ALSA or JACK print by themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

bool machineHasASoundCard() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
        if (entry.path().filename().string().starts_with("pcmC")) return true;
    }
    return false;
}

TEST(NoSoundDevice, OnlyTheLibrarysLineReachesStandardError) {
    if (machineHasASoundCard()) GTEST_SKIP() << "this machine has a sound card";
    test::TempDir dir;
    dir.write("song.txt", "500\n1 2 3\n");
    std::filesystem::create_directory(dir.path() / "runtime");
    // A desktop's ALSA sends its default device to PulseAudio, whose plugin
    // then has no server to reach.
    std::filesystem::create_directory(dir.path() / "desktop");
    dir.write("desktop/.asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    const std::string noSoundDevice =
        "music: default output (synth): no audio device (tried alsa, pulseaudio); playing silently (output none)\n";
    struct Case {
        std::string output;
        std::string home;
        std::string standardError;
    };
    const Case cases[] = {
        {"", dir.file("home"), noSoundDevice},
        {"", dir.file("desktop"), noSoundDevice},
        {"synth", dir.file("desktop"), "music: synth: no audio device (tried alsa, pulseaudio); playing silently (output none)\n"},
        {"port", dir.file("home"), "music: port: no MIDI port (no MIDI system running, or no output port); playing silently (output none)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BGM_OUTPUT=" + c.output + " HOME=" + c.home);
        const std::string command =
            "cd '" + dir.path().string() + "' && printf 'song 2 3\\n' | env -u BGM_SOUNDFONT BGM_OUTPUT='" + c.output +
            "' HOME='" + c.home + "' XDG_RUNTIME_DIR='" + dir.file("runtime") +
            "' PULSE_SERVER=unix:/nonexistent JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=music-test-no-server " TRY_PROGRAM
            " > stdout.txt 2> stderr.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(test::readAll(dir.file("stderr.txt")), c.standardError);
    }
}

}  // namespace
