// The message handler as programs use it: one that throws, one that calls
// back into the library, and calls from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "music.h"
#include "music/configuration.h"
#include "music/file_output.h"
#include "music/memory_output.h"
#include "standard_error_capture.h"
#include "support.h"
#include "test_platform.h"

namespace {

TEST(MessageHandler, OneThatThrowsStopsNothingAndLosesNoMessage) {
    test::TempDir dir;
    const std::filesystem::path recordings = dir.path() / "recordings";
    std::filesystem::create_directory(recordings);
    auto clock = std::make_shared<musiclib::ManualClock>();
    struct Place {
        std::string name;
        std::function<void()> cause;
        std::string messageHolds;
    };
    const Place places[] = {
        {"the calling thread", [&] { MusicList(500).readFile(dir.file("missing.txt"), false); },
         "cannot open the score file"},
        // The voice threads report a character that does not belong.
        {"a voice thread",
         [&] { MusicPlayer(std::make_unique<musiclib::MemoryOutput>(clock), clock).play("1 x", "2 y"); },
         "'x' is not a note"},
        // The recorder's own thread, closing, finds its disk full.
        {"the recorder's thread",
         [&] {
             const std::string path = (recordings / "out.mid").string();
             auto output = musiclib::makeFileOutput(path, clock);
             ASSERT_TRUE(output);
             ASSERT_TRUE(test::failWritesTo(path));
             output->send(musiclib::noteOnMessage(79, 60));
             output.reset();
         },
         "cannot write"},
    };

    test::StandardErrorCapture standardError;
    auto previous = musiclib::setMessageHandler([](const std::string& message) {
        if (message.find("cannot write") != std::string::npos) throw 7;  // not even a std::exception
        throw std::runtime_error("the handler broke");
    });
    for (const Place& place : places) place.cause();
    musiclib::setMessageHandler(std::move(previous));
    standardError.restore();

    const std::vector<std::string> lines = standardError.lines();
    int saidThatItThrew = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("music: ")) << line;
        if (line.find("the message handler threw (the handler broke)") != std::string::npos) ++saidThatItThrew;
    }
    EXPECT_EQ(saidThatItThrew, 1) << standardError.text();
    for (const Place& place : places) {
        EXPECT_NE(standardError.text().find(place.messageHolds), std::string::npos) << "from " << place.name;
    }
}

// A handler that calls back into the library could hang the process, so these
// run in a child process that a watchdog ends.
class MessageHandlerDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the process with status 124 after `seconds`, unless it has ended.
void endTheProcessAfter(int seconds) {
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "still running after %d s\n", seconds);
        std::_Exit(124);
    }).detach();
}

// Each ends the process: 0 when the handler behaved.
[[noreturn]] void reportAndInstallFromInsideTheHandler() {
    endTheProcessAfter(10);
    std::vector<std::string> seenBySecond;
    musiclib::setMessageHandler([&](const std::string& message) {
        musiclib::setMessageHandler([&](const std::string& inner) { seenBySecond.push_back(inner); });
        musiclib::reportMessage("after " + message);
    });
    musiclib::reportMessage("first");
    musiclib::reportMessage("later");
    const bool right = seenBySecond == std::vector<std::string>{"after first", "later"};
    if (!right) std::fprintf(stderr, "the second handler saw %zu messages\n", seenBySecond.size());
    std::exit(right ? 0 : 1);
}

// Two threads' calls run at once, so a handler that waits for another
// thread's message does not wait forever; replacing it still waits for both.
[[noreturn]] void replaceWhileTwoCallsRun() {
    endTheProcessAfter(10);
    std::atomic<int> inside{0};
    std::atomic<int> ended{0};
    std::atomic<bool> release{false};
    musiclib::setMessageHandler([&](const std::string&) {
        ++inside;
        while (inside.load() < 2 || !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ended;
    });
    std::thread first([] { musiclib::reportMessage("first"); });
    std::thread second([] { musiclib::reportMessage("second"); });
    while (inside.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int endedWhenReplaced = -1;
    std::thread replacer([&] {
        musiclib::setMessageHandler({});
        endedWhenReplaced = ended.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    for (std::thread* thread : {&first, &second, &replacer}) thread->join();
    if (endedWhenReplaced != 2) std::fprintf(stderr, "replaced with %d calls ended\n", endedWhenReplaced);
    std::exit(endedWhenReplaced == 2 ? 0 : 1);
}

TEST_F(MessageHandlerDeathTest, HandlerMayReportAndInstallAHandler) {
    EXPECT_EXIT(reportAndInstallFromInsideTheHandler(), testing::ExitedWithCode(0), "");
}

TEST_F(MessageHandlerDeathTest, CallsOverlapAndReplacingWaitsForThemToEnd) {
    EXPECT_EXIT(replaceWhileTwoCallsRun(), testing::ExitedWithCode(0), "");
}

// Text from outside shown in a message: nothing in it can end the line or
// reach the terminal as a control sequence, and readable text stays as it is.
TEST(PrintableText, ControlsAndBytesOfNoCharacterAreEscapedAndUtf8IsKept) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"song.txt", "song.txt"},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"Ch\xc3\xa2teau \xe2\x99\xab \xf0\x9f\x8e\xb9", "Ch\xc3\xa2teau \xe2\x99\xab \xf0\x9f\x8e\xb9"},
        {"\xc2\x9b" "31m", "\\u009b31m"},             // a C1 control, as UTF-8
        {"\xc2\xa0", "\xc2\xa0"},                     // the first character past them
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"cut \xe2\x99", "cut \\xe2\\x99"},
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},  // overlong, surrogate, past U+10FFFF
        {"C:\\scores\\song.txt", "C:\\scores\\song.txt"},
    };
    for (const auto& each : cases) EXPECT_EQ(musiclib::printable(each.text), each.shown) << each.shown;
}

TEST(PrintableText, FileNamesAndEnvironmentValuesInMessagesAreShownEscaped) {
    test::TempDir dir;
    const std::string hostile = "\x1b[2J\nsong.txt:1:1: error: forged";
    const std::string shown = "\\x1b[2J\\nsong.txt:1:1: error: forged";
    struct Place {
        std::string name;
        std::function<void()> cause;
        std::string messageHolds;
    };
    const Place places[] = {
        {"BGM_OUTPUT",
         [&] {
             test::setEnvironment("BGM_OUTPUT", "x" + hostile);
             musiclib::configurationFromEnvironment();
             test::unsetEnvironment("BGM_OUTPUT");
         },
         "BGM_OUTPUT=\"x" + shown + "\" is not an output"},
        {"BGM_LATENCY",
         [&] {
             test::setEnvironment("BGM_LATENCY", "5" + hostile);
             musiclib::configurationFromEnvironment();
             test::unsetEnvironment("BGM_LATENCY");
         },
         "BGM_LATENCY=\"5" + shown + "\" is not a latency"},
        {"a recording's path",
         [&] { musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::File, dir.file("missing/" + hostile)}); },
         "file:" + dir.file("missing/") + shown + ": "},
        {"a score's file name",
         [&] { MusicList(500).readFile(dir.file(hostile), false); },
         dir.file("") + shown + ": error: cannot open the score file"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        test::CapturedMessages messages;
        place.cause();
        ASSERT_EQ(messages.messages().size(), 1u);
        const std::string message = messages.messages()[0];
        EXPECT_NE(message.find(place.messageHolds), std::string::npos) << message;
        EXPECT_EQ(std::count_if(message.begin(), message.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }), 0)
            << message;
    }
}

}  // namespace
