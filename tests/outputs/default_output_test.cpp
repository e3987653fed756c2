// The default output opens the first of its choices that opens; on Windows
// those are the synthesizer and then MIDI device 0. Tested here with files,
// which open or fail on any system.
#include <gtest/gtest.h>

#include "music/configuration.h"
#include "outputs/backends.h"
#include "support.h"

namespace {

using musiclib::OutputChoice;
using musiclib::OutputKind;

// The first choice names a file inside a folder that does not exist, so opening it fails and
// openFirstOf moves on to the second choice, whose folder exists.
TEST(DefaultOutput, FallsBackToTheNextChoiceWithOneLineSayingWhy) {
    test::TempDir folder;
    const std::string missing = folder.file("no-such-folder/take.mid");
    const std::string good = folder.file("take.mid");
    const OutputChoice choices[] = {{OutputKind::File, missing}, {OutputKind::File, good}};
    test::CapturedMessages messages;
    const auto output = musiclib::openFirstOf(choices, musiclib::Configuration{});
    EXPECT_EQ(output->name(), "file:" + good);
    const std::vector<std::string> said = messages.messages();
    ASSERT_EQ(said.size(), 1u);
    // rfind with position 0 tests for a prefix: the single message must begin with the failed
    // choice and its reason, and later name the output used instead.
    EXPECT_EQ(said[0].rfind("default output (file:" + missing + "): ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("; playing through file:" + good + " instead"), std::string::npos) << said[0];
}

TEST(DefaultOutput, TheFirstChoiceThatOpensIsQuiet) {
    test::TempDir folder;
    // The first choice opens, so the None choice after it is never tried and nothing is said.
    const OutputChoice choices[] = {{OutputKind::File, folder.file("take.mid")}, {OutputKind::None, ""}};
    test::CapturedMessages messages;
    EXPECT_EQ(musiclib::openFirstOf(choices, musiclib::Configuration{})->name(), "file:" + folder.file("take.mid"));
    EXPECT_TRUE(messages.messages().empty());
}

// Neither folder a nor folder b exists under the temporary folder, so both file choices fail.
TEST(DefaultOutput, WhenEveryChoiceFailsEachReasonIsGivenAndNothingPlays) {
    test::TempDir folder;
    const std::string first = folder.file("a/take.mid");
    const std::string second = folder.file("b/take.mid");
    const OutputChoice choices[] = {{OutputKind::File, first}, {OutputKind::File, second}};
    test::CapturedMessages messages;
    // Even when every choice fails, openFirstOf returns an output, the one named "none", so its
    // name can be read without a null check.
    EXPECT_EQ(musiclib::openFirstOf(choices, musiclib::Configuration{})->name(), "none");
    const std::vector<std::string> said = messages.messages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("default output (file:" + first + "): ", 0), 0u) << said[0];
    // The reasons are joined into one message with "; " between them, in the order of the choices,
    // and the message ends by saying that playback is silent.
    EXPECT_NE(said[0].find("; default output (file:" + second + "): "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("; playing silently (output none)"), std::string::npos) << said[0];
}

}  // namespace
