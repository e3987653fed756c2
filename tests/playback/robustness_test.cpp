// Hostile scores, failing outputs and many controllers started and stopped at
// random moments: nothing crashes, hangs or is left behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// ---- hostile scores ---------------------------------------------------------------

struct Played {
    std::vector<musiclib::SentMessage> sent;
    std::vector<std::string> messages;
};

// Reads the score and plays one pass of it on a clock that jumps straight to
// each deadline, so even a beat of 24 days takes no time.
Played playOnce(const std::string& score) {
    test::TempDir dir;
    test::CapturedMessages captured;
    auto clock = std::make_shared<musiclib::ManualClock>();
    auto shared = musiclib::makeMemoryRecording(clock);
    {
        MusicPlayer player(std::move(shared.output), clock);
        player.setVolume(79);
        MusicList list(500);
        list.readFile(dir.write("score.txt", score), false);
        player.playList(list);
    }
    return Played{shared.record->sent(), captured.messages()};
}

void expectValidMessages(const std::vector<musiclib::SentMessage>& sent) {
    for (const auto& s : sent) {
        if (s.message == musiclib::kRest) continue;
        ASSERT_EQ(s.message & 0xFF, 0x90u);
        ASSERT_LE(s.message >> 8 & 0xFF, 127u);
        ASSERT_EQ(s.message >> 16, 79u);
    }
}

bool plays(const std::vector<musiclib::SentMessage>& sent, int key) {
    for (const auto& s : sent) {
        if (s.message == musiclib::noteOnMessage(79, key)) return true;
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

// Every hostile score ends as valid messages, problems name the file, a line
// and a column, and the good voice after the bad part still plays (key 71).
TEST_P(HostileScoreTest, PlaysTheRestAndReportsClearly) {
    const Played played = playOnce(GetParam().score());
    expectValidMessages(played.sent);
    const std::regex placed(R"(.*score\.txt:[1-9][0-9]*:[1-9][0-9]*: (error|warning): .+)");
    for (const std::string& message : played.messages) EXPECT_TRUE(std::regex_match(message, placed)) << message;
    EXPECT_TRUE(plays(played.sent, 71)) << "the good voice did not play";
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Eleven bytes repeated to a hundred megabytes. ThreadSanitizer, which looks
// at the threads and not at the sizes, plays a tenth of it: the whole took
// more than 8 minutes there, most of CI's run under it.
#ifdef MUSIC_TESTS_THREAD_SANITIZED
constexpr std::size_t kHundredMegabytes = 1000000;
#else
constexpr std::size_t kHundredMegabytes = 10000000;
#endif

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
        HostileCase{"hundredMegabyteLine", [] { return "0\n" + repeated("1 [2 3]- x ", kHundredMegabytes) + "7\n"; }}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileScores, EmptyFileAndFortyDigitsPlayNothing) {
    EXPECT_TRUE(playOnce("").sent.empty());
    EXPECT_TRUE(playOnce("1234567890123456789012345678901234567890\n1 2\n").sent.empty());
}

TEST(HostileScores, ProblemsNameTheirLineAndColumnOnce) {
    const Played played = playOnce("500\n1 2\n1 x 2\n\n7 ]\n");
    ASSERT_EQ(played.messages.size(), 2u);
    EXPECT_NE(played.messages[0].find("score.txt:3:3: error: 'x'"), std::string::npos) << played.messages[0];
    EXPECT_NE(played.messages[1].find("score.txt:5:3: error: ']'"), std::string::npos) << played.messages[1];
}

// ---- failing outputs -----------------------------------------------------------------

class FailingOutput : public musiclib::MidiOutput {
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
        auto clock = std::make_shared<musiclib::ManualClock>();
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
    auto bgm = std::make_unique<BGM>(dir.write("s.txt", "30\n1 2\n3 4\n"), 79, std::make_unique<FailingOutput>(3, sends));
    bgm->play();
    // Stopped once the output has failed, at its third send: a fixed wait
    // ended before that when a loaded machine started the loop late.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sends.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(sends.load(), 3) << "the loop did not reach its output's failing send";
    bgm->stop();
    bgm.reset();
    EXPECT_EQ(sends.load(), 3) << "nothing is sent to a failed output";
    EXPECT_EQ(messages.messages().size(), 1u);
}

}  // namespace
