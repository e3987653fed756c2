// A program's configuration: what the environment fills in, and that a
// player plays as its configuration says (its clock, its message handler).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "music.h"
#include "music/configuration.h"
#include "music/memory_output.h"
#include "music/midi_file.h"
#include "support.h"
#include "test_platform.h"

namespace {

using namespace std::chrono_literals;
using musiclib::OutputKind;

// Unsets the three variables the library reads, so no case leaks settings into the next. Each case
// below also calls TearDown first to start from a clean environment.
class Environment : public testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"BGM_OUTPUT", "BGM_SOUNDFONT", "BGM_LATENCY"}) test::unsetEnvironment(name);
    }
};

TEST_F(Environment, FillsEachSettingAndKeepsTheRestAtTheirDefaults) {
    struct Case {
        const char* output;
        const char* soundFont;
        const char* latency;
        OutputKind kind;
        std::string argument;
        std::string soundFontSet;
        std::chrono::milliseconds latencySet;
        std::string messageHas;  // empty: no message
    };
    // Unset variables give Default output, no sound font and 0 ms latency. A bad BGM_OUTPUT gives
    // None with a message, while a bad BGM_LATENCY keeps 0 ms with a message. Latency must be a
    // bare number from 5 to 1000: 5 and 1000 pass, 4 and 1001 fail, and a unit suffix or minus
    // sign fails.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, OutputKind::Default, "", "", 0ms, ""},
        {"file:take.mid", "/sf/GM.sf2", "80", OutputKind::File, "take.mid", "/sf/GM.sf2", 80ms, ""},
        {"port:2", nullptr, "5", OutputKind::Port, "2", "", 5ms, ""},
        {"none", nullptr, "1000", OutputKind::None, "", "", 1000ms, ""},
        {"speaker", nullptr, nullptr, OutputKind::None, "", "", 0ms, "BGM_OUTPUT=\"speaker\" is not an output"},
        {nullptr, nullptr, "4", OutputKind::Default, "", "", 0ms, "BGM_LATENCY=\"4\" is not a latency"},
        {nullptr, nullptr, "1001", OutputKind::Default, "", "", 0ms, "from 5 to 1000"},
        {nullptr, nullptr, "80ms", OutputKind::Default, "", "", 0ms, "BGM_LATENCY=\"80ms\""},
        {nullptr, nullptr, "-20", OutputKind::Default, "", "", 0ms, "BGM_LATENCY=\"-20\""},
    };
    for (const Case& c : cases) {
        // Names each case by its output and latency values, with "-" for unset.
        SCOPED_TRACE(std::string(c.output ? c.output : "-") + " " + (c.latency ? c.latency : "-"));
        TearDown();
        if (c.output) test::setEnvironment("BGM_OUTPUT", c.output);
        if (c.soundFont) test::setEnvironment("BGM_SOUNDFONT", c.soundFont);
        if (c.latency) test::setEnvironment("BGM_LATENCY", c.latency);
        test::CapturedMessages messages;
        const musiclib::Configuration configuration = musiclib::configurationFromEnvironment();
        EXPECT_EQ(configuration.output.kind, c.kind);
        EXPECT_EQ(configuration.output.argument, c.argument);
        EXPECT_EQ(configuration.soundFont, c.soundFontSet);
        EXPECT_EQ(configuration.latency, c.latencySet);
        // In every case here, reading the environment sets a clock and leaves the message handler
        // empty.
        EXPECT_TRUE(configuration.clock);
        EXPECT_FALSE(configuration.messageHandler);
        const auto said = messages.messages();
        if (c.messageHas.empty()) {
            // said.front() is streamed only when the check fails, that is, when said is non-empty.
            EXPECT_TRUE(said.empty()) << said.front();
        } else {
            ASSERT_EQ(said.size(), 1u);
            // Only a substring is checked, so the rest of the message's wording may differ.
            EXPECT_NE(said[0].find(c.messageHas), std::string::npos) << said[0];
        }
    }
}

// Collects what a player's own handler is told.
struct Collected {
    std::mutex lock;
    std::vector<std::string> messages;
    // The handler captures this, so a Collected must outlive every player given it. The mutex lets
    // voice threads append while the test reads.
    musiclib::MessageHandler handler() {
        return [this](const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            messages.push_back(message);
        };
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }
};

TEST(ConfiguredPlayer, ItsMessagesGoToItsHandlerFromEveryThreadAndNoneElsewhere) {
    test::CapturedMessages processMessages;
    Collected own;
    musiclib::Configuration configuration;
    configuration.output = {OutputKind::File, "/nonexistent/folder/take.mid"};
    configuration.clock = std::make_shared<musiclib::ManualClock>();
    configuration.messageHandler = own.handler();
    {
        MusicPlayer player(configuration);              // the output's failure, on this thread
        player.setVolume(300);                          // the clamp, on this thread
        player.play("1 x 2", "3");                      // a voice's problem, on the voice thread
    }
    const auto said = own.all();
    // Three messages, in the order they arose: the output's failure, the volume clamp, then the
    // voice's bad 'x'.
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("/nonexistent/folder/take.mid"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("volume 300"), std::string::npos) << said[1];
    EXPECT_NE(said[2].find("'x'"), std::string::npos) << said[2];
    EXPECT_TRUE(processMessages.messages().empty());

    // A player without a handler of its own reports to the process's.
    MusicPlayer plain(std::make_unique<musiclib::MemoryOutput>(), std::make_shared<musiclib::ManualClock>());
    plain.setVolume(-1);
    EXPECT_EQ(processMessages.messages().size(), 1u);
    EXPECT_EQ(own.all().size(), 3u);
}

TEST(ConfiguredPlayer, SaysWhetherTheOutputItWasToOpenFailedSoThatSilencePlays) {
    test::TempDir dir;
    struct Case {
        musiclib::OutputChoice output;
        std::string soundFont;
        bool failed;
    };
    // Only an output that cannot be opened counts as failed: a file in a missing folder, an
    // unknown port name, or a synth whose sound font is missing. None and a writable file do not
    // count.
    const Case cases[] = {
        {{OutputKind::None, {}}, "", false},
        {{OutputKind::File, dir.file("take.mid")}, "", false},
        {{OutputKind::File, dir.file("missing/take.mid")}, "", true},
        {{OutputKind::Port, "no-such-port-anywhere"}, "", true},
        {{OutputKind::Synth, {}}, dir.file("missing.sf2"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.argument + c.soundFont);
        Collected own;
        musiclib::Configuration configuration;
        configuration.output = c.output;
        configuration.soundFont = c.soundFont;
        configuration.messageHandler = own.handler();
        const MusicPlayer player(configuration);
        EXPECT_EQ(player.outputFailedToOpen(), c.failed);
        EXPECT_EQ(own.all().size(), c.failed ? 1u : 0u);  // and why, once
    }
    // A player handed the null output object directly does not report a failed open.
    EXPECT_FALSE(MusicPlayer(musiclib::makeNullOutput()).outputFailedToOpen());
}

TEST(ConfiguredPlayer, BGMReadsItsScoreReportingToItsHandler) {
    test::CapturedMessages processMessages;
    Collected own;
    musiclib::Configuration configuration;
    configuration.output = {OutputKind::None, {}};
    configuration.clock = std::make_shared<musiclib::ManualClock>();
    configuration.messageHandler = own.handler();
    { BGM music("/nonexistent/score.txt", 79, configuration); }
    ASSERT_EQ(own.all().size(), 1u);
    EXPECT_NE(own.all()[0].find("/nonexistent/score.txt"), std::string::npos);
    EXPECT_TRUE(processMessages.messages().empty());
}

TEST(ConfiguredPlayer, TheFileOutputIsTimedByTheConfigurationsClock) {
    test::TempDir dir;
    const std::string path = dir.file("take.mid");
    musiclib::Configuration configuration;
    configuration.output = {OutputKind::File, path};
    configuration.clock = std::make_shared<musiclib::ManualClock>();
    {
        MusicPlayer player(configuration);
        // 500 ms per step, so the three notes fall at 0, 500 and 1000 ms on the manual clock.
        player.speed = 500;
        player.play_single("1 2 3");  // on the test clock: no real time passes
    }
    // Read after the player's scope has ended, once the file output has been closed.
    const std::string bytes = test::readAll(path);
    const auto decoded = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 3u);
    // One tick a microsecond: a beat of 500 ms apart, exactly.
    EXPECT_EQ((*decoded)[1].microseconds - (*decoded)[0].microseconds, 500000u);
    EXPECT_EQ((*decoded)[2].microseconds - (*decoded)[1].microseconds, 500000u);
}

}  // namespace
