// Hostile scores, failing outputs and many controllers started and stopped at
// random moments: nothing crashes, hangs or is left behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <set>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// ---- hostile scores ---------------------------------------------------------------

struct Played {
    std::vector<music::SentMessage> sent;
    std::vector<std::string> messages;
};

// Reads the score and plays one pass of it on a clock that jumps straight to
// each deadline, so even a beat of 24 days takes no time.
Played playOnce(const std::string& score) {
    test::TempDir dir;
    test::CapturedMessages captured;
    auto clock = std::make_shared<music::ManualClock>();
    auto shared = music::makeSharedMemoryOutput(clock);
    {
        MusicPlayer player(std::move(shared.output), clock);
        player.setVolume(79);
        MusicList list(500);
        list.readFile(dir.write("score.txt", score), false);
        player.playList(list);
    }
    return Played{shared.record->sent(), captured.messages()};
}

void expectValidMessages(const std::vector<music::SentMessage>& sent) {
    for (const auto& s : sent) {
        if (s.message == music::kRest) continue;
        ASSERT_EQ(s.message & 0xFF, 0x90u);
        ASSERT_LE(s.message >> 8 & 0xFF, 127u);
        ASSERT_EQ(s.message >> 16, 79u);
    }
}

bool plays(const std::vector<music::SentMessage>& sent, int key) {
    for (const auto& s : sent) {
        if (s.message == music::noteOnMessage(79, key)) return true;
    }
    return false;
}

// Large scores are made when their test runs, not when the tests are listed.
struct HostileCase {
    std::string name;
    std::function<std::string()> score;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileScoreTest : public testing::TestWithParam<HostileCase> {};

// Every hostile score ends as valid messages, problems name a line and a
// column, and the good voice after the bad part still plays (key 71).
TEST_P(HostileScoreTest, PlaysTheRestAndReportsClearly) {
    const Played played = playOnce(GetParam().score());
    expectValidMessages(played.sent);
    for (const std::string& message : played.messages) {
        EXPECT_NE(message.find("line "), std::string::npos) << message;
        EXPECT_NE(message.find("column "), std::string::npos) << message;
    }
    EXPECT_TRUE(plays(played.sent, 71)) << "the good voice did not play";
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::string everyDegreeAtEveryOctave() {
    std::string voice;
    for (int marks = -100; marks <= 100; ++marks) {
        for (int degree = 1; degree <= 7; ++degree) {
            voice += std::to_string(degree) + std::string(static_cast<std::size_t>(std::abs(marks)), marks < 0 ? ',' : '^') + " ";
        }
    }
    return voice;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileScoreTest,
    testing::Values(
        // Negative speeds mean keyboard notation, where `a` is key 71.
        HostileCase{"tempoSmallest", [] { return "-2147483648\na\n"; }},
        HostileCase{"tempoMinusOne", [] { return "-1\na\n"; }},
        HostileCase{"tempoZero", [] { return "0\n7\n"; }},
        HostileCase{"tempoOne", [] { return "1\n7\n"; }},
        HostileCase{"tempoLargest", [] { return "2147483647\n1- 2\n\n7\n"; }},
        HostileCase{"millionDashes", [] { return "500\n1" + std::string(1000000, '-') + " 2\n\n7\n"; }},
        HostileCase{"sixtyFourDots", [] { return "500\n1" + std::string(64, '.') + " 2\n\n7\n"; }},
        HostileCase{"octavesFarOut", [] { return "500\n" + everyDegreeAtEveryOctave() + "\n\n7\n"; }},
        HostileCase{"nulAndBinary", [] {
                        static const char bytes[] = "500\n1\0 2\x80\xff\x01 [\x7f]\n\n7\n";
                        return std::string(bytes, sizeof bytes - 1);
                    }},
        HostileCase{"unclosedChordAtLineEnd", [] { return "500\n1 2 [3 5\n\n7\n"; }},
        HostileCase{"crOnlyLineEnds", [] { return "500\r1 2\r\r3 7\r"; }},
        HostileCase{"millionLines", [] { return "0\n1 2\n" + std::string(999998, '\n') + "7\n"; }},
        HostileCase{"thousandsOfParagraphs", [] { return "0\n" + repeated("1 2\n3\n\n", 3000) + "7\n"; }},
        HostileCase{"hundredMegabyteLine", [] { return "0\n" + repeated("1 [2 3]- x ", 10000000) + "7\n"; }}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileScores, EmptyFileAndFortyDigitsPlayNothing) {
    EXPECT_TRUE(playOnce("").sent.empty());
    EXPECT_TRUE(playOnce("1234567890123456789012345678901234567890\n1 2\n").sent.empty());
}

TEST(HostileScores, ProblemsNameTheirLineAndColumnOnce) {
    const Played played = playOnce("500\n1 2\n1 x 2\n\n7 ]\n");
    ASSERT_EQ(played.messages.size(), 2u);
    EXPECT_NE(played.messages[0].find("line 3, column 3"), std::string::npos) << played.messages[0];
    EXPECT_NE(played.messages[1].find("line 5, column 3"), std::string::npos) << played.messages[1];
}

// ---- failing outputs -----------------------------------------------------------------

class FailingOutput : public music::MidiOutput {
public:
    FailingOutput(int failAt, std::atomic<int>& sends) : failAt(failAt), sends(sends) {}
    void send(std::uint32_t) override {
        if (++sends >= failAt) throw std::runtime_error("device unplugged");
    }
    std::string name() const override { return "failing"; }

private:
    int failAt;
    std::atomic<int>& sends;
};

TEST(FailingOutput, FirstOrLaterSendFailsPlaybackRunsItsCourseSilently) {
    for (const int failAt : {1, 5}) {
        test::CapturedMessages messages;
        std::atomic<int> sends{0};
        auto clock = std::make_shared<music::ManualClock>();
        const auto start = clock->now();
        {
            MusicPlayer player(std::make_unique<FailingOutput>(failAt, sends), clock);
            MusicList list(100);
            list.add("1 2 3 4 5 6 7");
            player.playList(list);
        }
        EXPECT_EQ(sends.load(), failAt) << "nothing is sent to a failed output";
        EXPECT_EQ(clock->now() - start, 700ms) << "the music keeps its time";
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_NE(messages.messages()[0].find("device unplugged"), std::string::npos);
    }
}

TEST(FailingOutput, AControllerWithAFailingOutputStopsAndIsDestroyed) {
    test::TempDir dir;
    test::CapturedMessages messages;
    std::atomic<int> sends{0};
    auto bgm = std::make_unique<BGM>(dir.write("s.txt", "10\n1 2\n3 4\n"), 79, std::make_unique<FailingOutput>(3, sends));
    bgm->play();
    std::this_thread::sleep_for(50ms);
    bgm->stop();
    bgm.reset();
    EXPECT_EQ(messages.messages().size(), 1u);
}

// ---- many controllers, stopped at random moments ----------------------------------

std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(tasks);
    }
    return count;
}

TEST(ControllerStress, CreatePlayStopDestroyAtRandomMoments) {
    const char* configured = std::getenv("MUSIC_STRESS_CYCLES");
    const int cycles = configured != nullptr ? std::atoi(configured) : 10000;
    // Sanitizer builds on a loaded machine stall for longer than a plain one.
    const char* allowance = std::getenv("MUSIC_STRESS_ALLOWANCE_MS");
    const auto slack = std::chrono::milliseconds(allowance != nullptr ? std::atoi(allowance) : 100);
    test::TempDir dir;
    // 2 ms steps and a pass of a few steps: stops land before the first note,
    // mid-note and at the loop's wrap.
    const std::string scores[] = {dir.write("a.txt", "2\n1\n"), dir.write("b.txt", "4\n1 2_ 3\n5\n\n6\n"),
                                  dir.write("c.txt", "2\n")};
    // Counted after a first cycle, so that threads a sanitizer's runtime
    // starts on first use are not taken for ours.
    {
        BGM warmUp(scores[0], 79, music::makeNullOutput());
        warmUp.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::size_t threadsBefore = threadCount();
    std::mt19937 random(99);
    std::uniform_int_distribution<int> microseconds(0, 5000);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto shared = music::makeSharedMemoryOutput();
        auto bgm = std::make_unique<BGM>(scores[cycle % 3], 79, std::move(shared.output));
        bgm->play();
        const int kind = cycle % 4;
        if (kind != 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        if (kind != 3) bgm->stop();  // kind 3: destroyed without a stop
        // Destruction waits for the current step (at most 4 ms here) and no more.
        auto destroyed = std::async(std::launch::async, [&] { bgm.reset(); });
        ASSERT_EQ(destroyed.wait_for(std::chrono::milliseconds(4) + slack), std::future_status::ready)
            << "cycle " << cycle << " hung";
        const std::size_t sent = shared.record->sent().size();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(shared.record->sent().size(), sent) << "cycle " << cycle << ": the music went on";
    }
    EXPECT_EQ(threadCount(), threadsBefore) << "threads were left behind";
}

}  // namespace
