// A list's paragraphs as the player plays them: in order, the two voices of
// each together, at the list's speed.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "music.h"
#include "music/memory_output.h"
#include "music/pass_schedule.h"
#include "support.h"

namespace {

// Paragraphs play one after the other, the two voices of each together.
TEST(PlayList, PlaysParagraphsInOrderAtTheListsSpeed) {
    auto clockless = musiclib::makeMemoryRecording();
    MusicPlayer player(std::move(clockless.output));
    MusicList list(0);  // every step ends at once: order is all that is measured
    for (const std::string line : {"", "1 2", "3", "", "4", "", "5 6", "7", "1^"}) list.add(line);
    player.stopRequested = true;  // cleared by playList
    player.playList(list);
    EXPECT_EQ(player.speed, 0);
    std::vector<int> keys;
    for (const auto& sent : clockless.record->sent()) keys.push_back(static_cast<int>(sent.message >> 8 & 0xFF));
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(std::multiset<int>(keys.begin(), keys.begin() + 3), (std::multiset<int>{60, 62, 64}));
    EXPECT_EQ(keys[3], 65);
    EXPECT_EQ(std::multiset<int>(keys.begin() + 4, keys.begin() + 7), (std::multiset<int>{67, 69, 71}));
    EXPECT_EQ(keys[7], 72);
}

TEST(PlayList, TwoVoicesStartTogetherAndTheParagraphWaitsForTheLonger) {
    auto shared = musiclib::makeMemoryRecording();
    MusicPlayer player(std::move(shared.output));
    MusicList list(30);
    list.add("1 1 1 1");  // 120 ms
    list.add("5-");       // 60 ms
    list.add("");
    list.add("3");        // must wait for the longer voice
    player.playList(list);
    const auto sent = shared.record->sent();
    ASSERT_EQ(sent.size(), 6u);
    auto at = [&](std::size_t i) { return std::chrono::duration<double, std::milli>(sent[i].at - sent[0].at).count(); };
    EXPECT_NEAR(at(1), 0.0, test::slack(10.0));      // the two voices' first notes
    EXPECT_NEAR(at(5), 120.0, test::slack(15.0));    // the next paragraph after the longer voice
    EXPECT_EQ(sent[5].message >> 8 & 0xFF, 64u);
}

TEST(PlayList, EmptyListsReturnAtOnce) {
    auto shared = musiclib::makeMemoryRecording();
    MusicPlayer player(std::move(shared.output));
    MusicList list(500);
    player.playList(list);
    list.add("");
    list.add("");
    player.playList(list);
    EXPECT_TRUE(shared.record->sent().empty());
}

// A stop during a paragraph ends it after the current steps, and no other
// paragraph starts.
TEST(PlayList, StopDuringAParagraphEndsTheList) {
    auto shared = musiclib::makeMemoryRecording();
    MusicPlayer player(std::move(shared.output));
    MusicList list(20);
    list.add("1 1 1 1 1 1 1 1 1 1");
    list.add("2- 2- 2- 2- 2-");
    list.add("");
    list.add("3");
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        player.stopRequested = true;
    });
    player.playList(list);
    stopper.join();
    const auto sent = shared.record->sent();
    EXPECT_LT(sent.size(), 15u);
    for (const auto& s : sent) EXPECT_NE(s.message >> 8 & 0xFF, 64u);
    // After a stop, playList plays normally again.
    player.playList(list);
    EXPECT_EQ(shared.record->sent().size(), sent.size() + 16);
}

TEST(PlayList, ReportsProblemsWithTheirFileLine) {
    std::vector<std::string> reported;
    auto previous = musiclib::setMessageHandler([&](const std::string& m) { reported.push_back(m); });
    MusicPlayer player(musiclib::makeNullOutput());
    MusicList list(0);
    list.add("");
    list.add("1 2");
    list.add("1 x");
    player.playList(list);
    player.playList(list);
    musiclib::setMessageHandler(std::move(previous));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("line 3, column 3"), std::string::npos) << reported[0];
}

}  // namespace
