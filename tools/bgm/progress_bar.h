#pragma once
// A one-line progress bar for a long task on a terminal: drawn only once the
// task has taken more than a moment, redrawn a few times a second, and
// wiped at the end so that the terminal shows what it showed before.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace bgm {

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    using Write = std::function<void(std::string_view text)>;

    static constexpr std::chrono::milliseconds kMoment{500};
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // Draws nothing unless `shown` (standard error is a terminal).
    ProgressBar(std::string label, bool shown, Write write, std::function<Clock::time_point()> now = Clock::now);
    ~ProgressBar();  // finishes
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` is the part done, 0 to 1.
    void update(double done);
    // Wipes the line, if one was drawn.
    void finish();

private:
    std::string label;
    bool shown;
    Write write;
    std::function<Clock::time_point()> now;
    Clock::time_point started;
    Clock::time_point drawnAt{};
    int drawnPercent = -1;
    std::size_t drawnWidth = 0;
};

}  // namespace bgm
