/*
 * Tests how output choices are parsed from text and how openOutput handles a choice taken from the
 * BGM_OUTPUT environment variable. Parsing is exact: a known keyword, and for port or file
 * optionally a colon with a non-empty argument, with no case folding or trimming of spaces. A
 * value that is unknown or cannot be opened falls back to the none output with one message, while
 * "none" itself stays quiet.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "music.h"
#include "music/midi_file.h"
#include "support.h"
#include "test_platform.h"

namespace {

using musiclib::OutputKind;

// Empty text means Default, and the argument after "port:" or "file:" is kept verbatim, spaces
// included.
TEST(OutputChoice, ParsesEveryForm) {
    struct Case {
        std::string text;
        OutputKind kind;
        std::string argument;
    };
    for (const Case& c : {Case{"", OutputKind::Default, ""}, Case{"none", OutputKind::None, ""},
                          Case{"synth", OutputKind::Synth, ""}, Case{"port", OutputKind::Port, ""},
                          Case{"port:2", OutputKind::Port, "2"}, Case{"port:FLUID", OutputKind::Port, "FLUID"},
                          Case{"file:out.mid", OutputKind::File, "out.mid"},
                          Case{"file:/tmp/a b.mid", OutputKind::File, "/tmp/a b.mid"}}) {
        const auto choice = musiclib::parseOutputChoice(c.text);
        ASSERT_TRUE(choice) << c.text;
        EXPECT_EQ(choice->kind, c.kind) << c.text;
        EXPECT_EQ(choice->argument, c.argument) << c.text;
    }
    // Each refused text breaks one rule: an unknown word, an empty argument, wrong case,
    // surrounding spaces, file without an argument, an argument on a keyword that takes none, or a
    // suffix without its colon.
    for (const std::string text :
         {"speaker", "file:", "port:", "None", " none", "synth ", "file", "none:x", "synth:x", "portx", "port2"}) {
        EXPECT_FALSE(musiclib::parseOutputChoice(text)) << text;
    }
}

TEST(OutputChoice, AcceptedListNamesEveryFormInItsOrder) {
    EXPECT_EQ(musiclib::acceptedOutputs(), "none, file:PATH, synth, port, port:N, port:NAME");
}

class EnvironmentOutput : public testing::Test {
protected:
    // The variable is unset after every test, so a value set in one test cannot reach the next.
    void TearDown() override { test::unsetEnvironment("BGM_OUTPUT"); }
};

TEST_F(EnvironmentOutput, UnknownValueSaysWhatIsAcceptedAndFallsBackToNone) {
    test::CapturedMessages messages;
    test::setEnvironment("BGM_OUTPUT", "speaker");
    const auto output = musiclib::openOutput(musiclib::configurationFromEnvironment());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name(), "none");
    const auto reported = messages.messages();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("speaker"), std::string::npos);
    // The single message names both the unknown value and the whole accepted list.
    EXPECT_NE(reported[0].find(std::string(musiclib::acceptedOutputs())), std::string::npos);
}

TEST_F(EnvironmentOutput, FileInAMissingFolderFallsBackToNoneWithAMessage) {
    test::CapturedMessages messages;
    test::setEnvironment("BGM_OUTPUT", "file:/nonexistent/folder/x.mid");
    EXPECT_EQ(musiclib::openOutput(musiclib::configurationFromEnvironment())->name(), "none");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("/nonexistent/folder/x.mid"), std::string::npos);
}

// A MusicPlayer built without an output reads BGM_OUTPUT; the inner block destroys the player
// before the file is read, and playing "1 2" must leave two messages in the recording.
TEST_F(EnvironmentOutput, PlayerOpensTheFileItNames) {
    test::TempDir dir;
    const std::string path = dir.file("env.mid");
    test::setEnvironment("BGM_OUTPUT", "file:" + path);
    {
        MusicPlayer player;
        ASSERT_TRUE(player.midiOut);
        EXPECT_EQ(player.midiOut->name(), "file:" + path);
        player.speed = 0;
        player.play_single("1 2");
    }
    const std::string text = test::readAll(path);
    const auto decoded = musiclib::decodeMidiFile(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 2u);
}

TEST_F(EnvironmentOutput, NoneIsQuiet) {
    test::CapturedMessages messages;
    test::setEnvironment("BGM_OUTPUT", "none");
    EXPECT_EQ(musiclib::openOutput(musiclib::configurationFromEnvironment())->name(), "none");
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
