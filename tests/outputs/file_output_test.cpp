/*
 * Tests the MIDI file output within a single process, reading each recording back through
 * recorded(path) and comparing it as a list of timed messages. Outputs are opened with
 * openFileOutput and timed by a ManualClock, so every time is set by the test: sent messages wait
 * in memory until a flush, a periodic write or closing puts them on disk. Outputs opened on one
 * path in one process share one recording until the last of them closes. A path that cannot be
 * recorded is refused at open with a reason, and openOutput turns that refusal into the none
 * output and one message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "music/clock.h"
#include "music/file_output.h"
#include "music/midi_file.h"
#include "music/output_choice.h"
#include "recording.h"
#include "support.h"
#include "test_platform.h"

namespace {

using namespace std::chrono_literals;
using test::kFlushOnlyWhenAsked;
using test::kKey60;
using test::kKey62;
using test::kKey64;
using test::Messages;
using test::recorded;

// Reports the reason as a non-fatal failure when the open is refused, so callers still ASSERT on
// the pointer; by default only an explicit flush writes, which lets tests see exactly what each
// flush puts on disk.
std::unique_ptr<musiclib::FileOutput> record(const std::string& path, std::shared_ptr<musiclib::Clock> clock,
                                          musiclib::FileOutputOptions options = kFlushOnlyWhenAsked) {
    std::string whyNot;
    auto output = musiclib::openFileOutput(path, std::move(clock), whyNot, options);
    EXPECT_TRUE(output) << whyNot;
    return output;
}

TEST(FileOutput, IsACompleteEmptyFileFromTheStartReplacingAnOlderOne) {
    test::TempDir dir;
    // The path starts as 1000 bytes of junk, so the size check below shows the old file was
    // replaced, not appended to.
    const std::string path = dir.write("out.mid", std::string(1000, 'x'));
    auto output = record(path, std::make_shared<musiclib::ManualClock>());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name(), "file:" + path);
    EXPECT_EQ(recorded(path), Messages{});
    // An empty recording is exactly the bytes of GrowingMidiFile().start(), so the file is already
    // complete before anything is sent.
    EXPECT_EQ(std::filesystem::file_size(path), musiclib::GrowingMidiFile().start().size());
}

TEST(FileOutput, HoldsWhatWasSentAfterEachFlushWhileStillRecording) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<musiclib::ManualClock>();
    auto output = record(path, clock);
    ASSERT_TRUE(output);
    output->send(kKey60);
    // Recorded times are in microseconds, so this step appears as 1234 in the expected list below.
    clock->advance(1234us);
    // The zero message is not kept, so only the two keys count as waiting.
    output->send(0);  // a rest is not written
    output->send(kKey62);
    EXPECT_EQ(output->waitingMessages(), 2u);
    // Nothing is on disk yet, because this output writes only when asked.
    EXPECT_EQ(recorded(path), Messages{});
    output->flush();
    EXPECT_EQ(output->waitingMessages(), 0u);
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}}));

    clock->advance(1s);
    output->send(kKey64);
    output->flush();
    // The earlier 1234us plus 1s gives the time 1001234.
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}, {1001234, kKey64}}));

    output->send(kKey60);  // closing writes what still waits
    output.reset();
    // Closing writes the last key at the clock's current time; the clock has not moved, so it
    // shares the time 1001234.
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}, {1001234, kKey64}, {1001234, kKey60}}));
}

TEST(FileOutput, WritesWithinItsPeriodUnasked) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    // A 20ms period and no explicit flush: the loop polls the file for up to five seconds, scaled
    // by test::slack, until the periodic write appears.
    auto output = record(path, std::make_shared<musiclib::ManualClock>(), musiclib::FileOutputOptions{20ms});
    ASSERT_TRUE(output);
    output->send(kKey60);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::slack(5.0));
    while (recorded(path) != Messages{{0, kKey60}} && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
    EXPECT_EQ(output->waitingMessages(), 0u);
}

// A game's music and its effects, each a player of its own, make one
// recording: one file, one timeline from the first player's start, the
// first player's channels as it plays them, each later one's moved onto
// channels of its own from the 16th down, GM's percussion shared.
TEST(FileOutput, PlayersOfOneProcessShareTheRecordingOfAPathEachOnChannelsOfItsOwn) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<musiclib::ManualClock>();
    auto first = record(path, clock);
    ASSERT_TRUE(first);
    first->send(kKey60);
    clock->advance(1ms);
    // Another spelling of the same file joins it, and does not start it anew.
    auto second = record(dir.file("sub/../out.mid"), clock);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name(), first->name());
    second->send(kKey62);
    second->send(kKey62 | 1);     // its second channel: another of its own
    second->send(0x2399);         // a kick on GM's percussion stays there
    first->send(kKey64 | 1);      // the first keeps its channels
    clock->advance(1ms);
    {
        auto third = record(path, clock);
        ASSERT_TRUE(third);
        third->send(kKey60);
    }
    // The recording stays open while the first output lives, so its last key is still written at
    // 2000.
    second.reset();
    first->send(kKey64);
    first.reset();
    // The second player's channels 0 and 1 become 15 and 14, and the third's channel 0 becomes 13;
    // the first player's channels stay as sent, and 0x2399 is left unchanged.
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60},
                                         {1000, kKey62 | 15},
                                         {1000, kKey62 | 14},
                                         {1000, 0x2399},
                                         {1000, kKey64 | 1},
                                         {2000, kKey60 | 13},
                                         {2000, kKey64}}));
    // Once the last has closed, a new recording starts the file afresh.
    auto again = record(path, clock);
    ASSERT_TRUE(again);
    again.reset();
    EXPECT_EQ(recorded(path), Messages{});
}

// Closing on another thread while this thread opens the same path: each open must succeed, and 50
// rounds vary where the two meet.
TEST(FileOutput, ARecordingClosingWhileAnotherOpensThePathIsNeverRefused) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<musiclib::ManualClock>();
    for (int round = 0; round < 50; ++round) {
        auto first = record(path, clock);
        ASSERT_TRUE(first);
        std::thread closer([&] { first.reset(); });
        std::string whyNot;
        EXPECT_TRUE(musiclib::openFileOutput(path, clock, whyNot)) << whyNot;
        closer.join();
    }
}

// Changes the current folder for the life of the object.
class CurrentFolder {
public:
    // The previous folder is saved before switching so the destructor can return to it, even when
    // an assertion ends the test early.
    explicit CurrentFolder(const std::filesystem::path& to) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

TEST(FileOutput, AFolderChangeAfterOpeningMovesNothing) {
    test::TempDir first;
    test::TempDir second;
    // A file in the second folder that the output must leave untouched after the current folder
    // changes to it.
    const std::string unrelated = second.write("out.mid.part", "someone else's");
    auto clock = std::make_shared<musiclib::ManualClock>();
    std::unique_ptr<musiclib::FileOutput> output;
    {
        CurrentFolder inFirst(first.path());
        output = record("out.mid", clock);
        ASSERT_TRUE(output);
        // The name keeps the path as it was given, relative.
        EXPECT_EQ(output->name(), "file:out.mid");
    }
    CurrentFolder inSecond(second.path());
    output->send(kKey60);
    output->flush();
    output.reset();
    EXPECT_EQ(recorded(first.file("out.mid")), (Messages{{0, kKey60}}));
    EXPECT_FALSE(std::filesystem::exists(second.file("out.mid")));
    EXPECT_EQ(test::readAll(unrelated), "someone else's");
}

TEST(FileOutput, APathThatCannotBeRecordedIsRefusedAtOpenWithTheReason) {
    test::TempDir dir;
    struct Case {
        std::string path;
        std::string reason;
    };
    // A folder must be refused with "is a folder"; test::pathsRefusedIn adds further refused
    // paths, each with its expected reason.
    std::vector<Case> cases = {{dir.path().string(), "is a folder"}};
    for (const test::RefusedPath& refused : test::pathsRefusedIn(dir.path())) {
        cases.push_back({refused.path, refused.reason});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string whyNot;
        EXPECT_EQ(musiclib::openFileOutput(c.path, musiclib::systemClock(), whyNot), nullptr);
        // The reason quotes the refused path.
        EXPECT_NE(whyNot.find("\"" + c.path + "\""), std::string::npos) << whyNot;
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;

        test::CapturedMessages messages;
        // Through openOutput, the same refusal gives the none output and exactly one message: the
        // choice, the reason openFileOutput gave, and the note that playback is silent.
        EXPECT_EQ(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::File, c.path})->name(), "none");
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0],
                  "file:" + c.path + ": " + whyNot + "; playing silently (output none)");
    }
    // None of the refused opens leaves a file or folder named "missing" behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(FileOutput, KeepsOnlyWhatWaitsAndAtMostItsBound) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    test::CapturedMessages messages;
    // The options set a period of one hour, so nothing is written unasked, and a bound of eight
    // waiting messages.
    auto output = record(path, std::make_shared<musiclib::ManualClock>(), musiclib::FileOutputOptions{1h, 8});
    ASSERT_TRUE(output);
    for (int i = 0; i < 20; ++i) output->send(kKey60);
    // Of 20 sends only 8 are kept; the 12 dropped ones are reported in a single "not recorded"
    // message.
    EXPECT_EQ(output->waitingMessages(), 8u);
    output->flush();
    EXPECT_EQ(output->waitingMessages(), 0u);
    EXPECT_EQ(recorded(path)->size(), 8u);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("not recorded"), std::string::npos);

    for (int i = 0; i < 20; ++i) output->send(kKey62);
    output->flush();
    // The second batch adds 8 more, 16 in all, and the drop is not reported again.
    EXPECT_EQ(recorded(path)->size(), 16u);
    EXPECT_EQ(messages.messages().size(), 1u);  // said once
}

}  // namespace
