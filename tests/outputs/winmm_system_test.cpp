// The winmm MIDI output against the system's own winmm. Wine on a machine
// without a MIDI driver lists no devices, which is the path tested here: the
// default and every port choice fall back to silence with one reason.
#include <gtest/gtest.h>

#include "music.h"
#include "music/midi_ports.h"
#include "support.h"

namespace {

TEST(WinmmSystem, WithoutAnyDeviceEveryChoiceFallsBackToNoneWithOneReason) {
    const std::vector<musiclib::MidiPort> ports = musiclib::listMidiPorts();
    if (!ports.empty()) GTEST_SKIP() << "this system has MIDI output devices, first \"" << ports[0].name << "\"";
    const std::pair<musiclib::OutputChoice, std::string> cases[] = {
        {{musiclib::OutputKind::Default, ""}, "default output (port): no MIDI output device (winmm lists none)"},
        {{musiclib::OutputKind::Port, ""}, "port: no MIDI output device (winmm lists none)"},
        {{musiclib::OutputKind::Port, "0"}, "port:0: no MIDI output device (winmm lists none)"},
    };
    for (const auto& [choice, reason] : cases) {
        test::CapturedMessages messages;
        EXPECT_EQ(musiclib::openOutput(choice)->name(), "none");
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0], reason + "; playing silently (output none)");
    }
}

TEST(WinmmSystem, ABackgroundMusicWithoutAnyDeviceStillPlaysAndStops) {
    if (!musiclib::listMidiPorts().empty()) GTEST_SKIP() << "this system has MIDI output devices";
    test::CapturedMessages messages;
    test::TempDir folder;
    BGM music(folder.write("score.txt", "200\n1 2 3\n"), 80);
    music.play();
    music.stop();
    const std::vector<std::string> said = messages.messages();
    ASSERT_EQ(said.size(), 1u) << said[1];
    EXPECT_EQ(said[0], "default output (port): no MIDI output device (winmm lists none); playing silently (output none)");
}

}  // namespace
