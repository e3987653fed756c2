#pragma once
// A BGM on a clock the test moves, playing into a memory recording; however
// a test ends, the clock lets the background threads run out.

#include <memory>
#include <string>
#include <vector>

#include "music.h"
#include "music/memory_output.h"
#include "sent_messages.h"

namespace test {

struct RecordedBgm {
    std::shared_ptr<musiclib::ManualClock> clock;
    musiclib::MemoryRecording output;
    std::unique_ptr<BGM> bgm;

    RecordedBgm(std::string score, musiclib::ManualClock::Mode mode)
        : clock(std::make_shared<musiclib::ManualClock>(mode)), output(musiclib::makeMemoryRecording(clock)) {
        bgm = std::make_unique<BGM>(musiclib::ScoreText{std::move(score)}, 79, std::move(output.output), clock);
    }
    ~RecordedBgm() {
        clock->leap();
        bgm.reset();
    }
    RecordedBgm(const RecordedBgm&) = delete;
    RecordedBgm& operator=(const RecordedBgm&) = delete;

    // What was sent so far, rests left out unless asked for.
    std::vector<Sent> sent(bool withRests = false) const { return sentTo(output, withRests); }
};

}  // namespace test
