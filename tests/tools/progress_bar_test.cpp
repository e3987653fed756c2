// The progress bar: drawn on a terminal once a task takes more than a
// moment, a few times a second at most, and wiped at the end.
#include <gtest/gtest.h>

#include "progress_bar.h"

namespace {

using namespace std::chrono_literals;

struct Drawn {
    std::string text;
    bgm::ProgressBar::Clock::time_point now{};
    bgm::ProgressBar bar(bool shown) {
        return bgm::ProgressBar(
            "rendering x.wav", shown, [this](std::string_view t) { text += t; }, [this] { return now; });
    }
};

TEST(ProgressBar, AppearsOnlyAfterAMomentAndThenShowsThePartDone) {
    Drawn drawn;
    bgm::ProgressBar bar = drawn.bar(true);
    drawn.now += 400ms;
    bar.update(0.3);
    EXPECT_EQ(drawn.text, "") << "a task done within a moment shows nothing";
    drawn.now += 200ms;
    bar.update(0.5);
    EXPECT_EQ(drawn.text, "\rrendering x.wav [###############...............]  50%");
}

TEST(ProgressBar, RedrawsAFewTimesASecondAtMost) {
    Drawn drawn;
    bgm::ProgressBar bar = drawn.bar(true);
    drawn.now += 1s;
    int draws = 0;
    for (int i = 0; i < 1000; ++i) {  // a thousand updates in one second
        bar.update(i / 1000.0);
        drawn.now += 1ms;
    }
    for (char c : drawn.text) draws += c == '\r';
    EXPECT_GE(draws, 9);
    EXPECT_LE(draws, 11);
    bar.update(1.0);
    drawn.now += 200ms;
    bar.update(1.0);
    const std::string last = drawn.text.substr(drawn.text.rfind('\r'));
    EXPECT_NE(last.find("##############################] 100%"), std::string::npos) << last;
}

TEST(ProgressBar, FinishingWipesTheLineItDrewAndOnlyThat) {
    Drawn drawn;
    {
        bgm::ProgressBar bar = drawn.bar(true);
        drawn.now += 1s;
        bar.update(0.25);
        const std::size_t width = drawn.text.size() - 1;
        drawn.text.clear();
        bar.finish();
        EXPECT_EQ(drawn.text, "\r" + std::string(width, ' ') + "\r");
        drawn.text.clear();
    }  // and the destructor has nothing more to wipe
    EXPECT_EQ(drawn.text, "");
    // A bar that never appeared wipes nothing.
    {
        bgm::ProgressBar bar = drawn.bar(true);
        bar.update(0.5);
    }
    EXPECT_EQ(drawn.text, "");
}

TEST(ProgressBar, NotOnATerminalNothingIsDrawn) {
    Drawn drawn;
    {
        bgm::ProgressBar bar = drawn.bar(false);
        for (int i = 0; i <= 100; ++i) {
            drawn.now += 100ms;
            bar.update(i / 100.0);
        }
    }
    EXPECT_EQ(drawn.text, "");
}

}  // namespace
