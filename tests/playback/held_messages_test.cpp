// Messages a full-screen program holds and takes when it chooses: nothing is
// printed over its display, nothing is lost, and each says how bad it is and
// what it is about.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "standard_error_capture.h"
#include "support.h"
#include "test_platform.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using musiclib::Severity;
using musiclib::Topic;

// Holds the messages for the test, and lets them go, taking what is left.
class HeldMessages : public testing::Test {
protected:
    // Takes whatever earlier tests left before holding, so each test counts only its own messages.
    void SetUp() override {
        musiclib::takeMessages();
        musiclib::holdMessages(true);
    }
    // Taking before releasing means holdMessages(false) has nothing left to print at the end of a
    // test.
    void TearDown() override {
        musiclib::takeMessages();
        musiclib::holdMessages(false);
    }
};

TEST_F(HeldMessages, NothingIsPrintedAndTheyWaitOldestFirstUntilTaken) {
    test::StandardErrorCapture standardError;
    MusicList list(100);
    list.readText("100\n1 x 2\n", false);  // an error where it was written
    // An empty output: the player only has to exist so that setVolume can warn.
    MusicPlayer player(std::unique_ptr<musiclib::MidiOutput>{});
    player.setVolume(300);  // a warning of the player's own

    EXPECT_EQ(standardError.text(), "");
    const std::vector<musiclib::Message> taken = musiclib::takeMessages();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].severity, Severity::error);
    EXPECT_EQ(taken[0].topic, Topic::score);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(taken[0].text.rfind("line 2, column 3: error: ", 0), 0u) << taken[0].text;
    EXPECT_EQ(taken[1].severity, Severity::warning);
    EXPECT_EQ(taken[1].topic, Topic::player);
    // The out-of-range volume is clamped to 127, and the warning says so.
    EXPECT_EQ(taken[1].text, "volume 300 is outside MIDI's 0..127; 127 is used");
    EXPECT_TRUE(musiclib::takeMessages().empty());
}

TEST_F(HeldMessages, EachSaysItsSeverityAndTopic) {
    struct Case {
        std::function<void()> cause;
        Severity severity;
        Topic topic;
        std::string begins;
    };
    test::TempDir dir;
    const std::vector<Case> cases = {
        {[] { musiclib::configurationFromEnvironment(); }, Severity::warning, Topic::configuration, "BGM_OUTPUT="},
        {[&] { musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::File, dir.file("no/such/folder/take.mid")}); },
         Severity::error, Topic::output, "file:"},
        {[] { MusicList list(100); list.readText("100\n1 2 3 8\n", false); }, Severity::error, Topic::score, "line 2"},
        {[] { BGM music(musiclib::ScoreText{"100\n1\n"}, 79, std::unique_ptr<musiclib::MidiOutput>{}); music.setPasses(-1); },
         Severity::warning, Topic::player, "passes -1"},
    };
    // The old value is copied into a string because setting the variable may invalidate the
    // pointer getenv returned. A null pointer means the variable was unset, and it is unset again
    // afterwards.
    const char* const outputBefore = std::getenv("BGM_OUTPUT");
    const std::string outputWas = outputBefore != nullptr ? outputBefore : "";
    test::setEnvironment("BGM_OUTPUT", "loud");
    for (const Case& c : cases) {
        c.cause();
        const std::vector<musiclib::Message> taken = musiclib::takeMessages();
        ASSERT_EQ(taken.size(), 1u) << c.begins;
        EXPECT_EQ(taken[0].severity, c.severity) << taken[0].text;
        EXPECT_EQ(taken[0].topic, c.topic) << taken[0].text;
        EXPECT_EQ(taken[0].text.rfind(c.begins, 0), 0u) << taken[0].text;
    }
    if (outputBefore != nullptr) {
        test::setEnvironment("BGM_OUTPUT", outputWas);
    } else {
        test::unsetEnvironment("BGM_OUTPUT");
    }
}

// Eight threads report 50 messages each, 400 in all, which stays under the limit on waiting
// messages, so no overflow note is added.
TEST_F(HeldMessages, FromManyThreadsNoneIsLost) {
    constexpr int kThreads = 8, kEach = 50;
    std::atomic<bool> reporting{true};
    std::size_t taken = 0;
    // Only the taker thread touches taken until it is joined; after the join, the main thread adds
    // whatever arrived after the taker's last pass.
    std::thread taker([&] {  // takes while the others still report
        while (reporting) {
            taken += musiclib::takeMessages().size();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                musiclib::reportMessage(Severity::note, Topic::output, std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    reporting = false;
    taker.join();
    taken += musiclib::takeMessages().size();
    EXPECT_EQ(taken, static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(HeldMessages, BeyondTheMostThatWaitANoteCountsThoseNotKept) {
    // Five more than the limit. The first kMostHeldMessages are kept in order, and the last five
    // are replaced by a single note counting them, so kMostHeldMessages + 1 are taken.
    for (std::size_t i = 0; i < musiclib::kMostHeldMessages + 5; ++i) musiclib::reportMessage("message " + std::to_string(i));
    const std::vector<musiclib::Message> taken = musiclib::takeMessages();
    ASSERT_EQ(taken.size(), musiclib::kMostHeldMessages + 1);
    EXPECT_EQ(taken.front().text, "message 0");
    EXPECT_EQ(taken[musiclib::kMostHeldMessages - 1].text, "message " + std::to_string(musiclib::kMostHeldMessages - 1));
    EXPECT_EQ(taken.back().severity, Severity::note);
    EXPECT_EQ(taken.back().text, "5 later messages were not kept (at most 1000 wait)");
    // Once the messages are taken, the count of dropped messages is cleared, so a new report
    // arrives alone.
    musiclib::reportMessage("after");
    EXPECT_EQ(musiclib::takeMessages().size(), 1u);  // the count starts again
}

// Releasing prints every waiting message at once, oldest first, each after the prefix "music: ".
// Reports after that are printed as they come.
TEST_F(HeldMessages, ReleasedTheWaitingOnesArePrintedInOrder) {
    test::StandardErrorCapture standardError;
    musiclib::reportMessage("first");
    musiclib::reportMessage(Severity::error, Topic::output, "second");
    EXPECT_EQ(standardError.text(), "");
    musiclib::holdMessages(false);
    EXPECT_EQ(standardError.text(), "music: first\nmusic: second\n");
    EXPECT_TRUE(musiclib::takeMessages().empty());
    musiclib::reportMessage("third");  // no longer held
    EXPECT_EQ(standardError.text(), "music: first\nmusic: second\nmusic: third\n");
}

// A CapturedMessages handler receives messages for as long as it is in scope, even while they are
// held.
TEST_F(HeldMessages, AHandlerTheProgramSetStillGetsItsMessages) {
    {
        test::CapturedMessages captured;
        musiclib::reportMessage("to the handler");
        EXPECT_EQ(captured.messages(), std::vector<std::string>{"to the handler"});
    }
    std::vector<std::string> own;
    std::mutex ownLock;
    musiclib::Configuration configuration;
    configuration.output = {musiclib::OutputKind::None, {}};
    // A handler set in the configuration receives the player's warning instead of the hold queue,
    // which then stays empty.
    configuration.messageHandler = [&](const std::string& message) {
        std::lock_guard<std::mutex> guard(ownLock);
        own.push_back(message);
    };
    {
        MusicPlayer player(configuration);
        // A negative volume is clamped to 0.
        player.setVolume(-1);
    }
    EXPECT_EQ(own, std::vector<std::string>{"volume -1 is outside MIDI's 0..127; 0 is used"});
    EXPECT_TRUE(musiclib::takeMessages().empty());
}

#ifndef _WIN32
// A program that ends without taking them still has them written out.
TEST(HeldMessagesAtExit, WhatIsStillHeldIsWrittenWhenTheProgramEnds) {
    test::TempDir dir;
    const std::string path = dir.file("stderr.txt");
    // The child process writes its standard error to a file. The parent waits for it and checks
    // that it exited normally with status 0 and wrote exactly the held message.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If redirecting fails, _exit leaves without running exit handlers, and status 3 fails the
        // parent's check.
        if (!std::freopen(path.c_str(), "w", stderr)) _exit(3);
        musiclib::holdMessages(true);
        musiclib::reportMessage("never taken");
        // std::exit, unlike _exit, runs exit-time handlers, which is where the still-held message
        // is written.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readAll(path), "music: never taken\n");
}
#endif

}  // namespace
