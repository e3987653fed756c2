/*
 * Draws a 30-column bar through the caller's write function, starting each drawing with a carriage
 * return so that it covers the last one, and wipes it with as many spaces as were drawn. Every
 * time comes from the `now` given to the constructor, which also takes the start time.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace bgm {

namespace {
constexpr int kBarWidth = 30;
}

ProgressBar::ProgressBar(std::string label, bool shown, Write write, std::function<Clock::time_point()> now)
    : label(std::move(label)), shown(shown), write(std::move(write)), now(std::move(now)), started(this->now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double done) {
    if (!shown) return;
    const Clock::time_point at = now();
    // Nothing is drawn until kMoment has passed since construction.
    if (at - started < kMoment) return;
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    // Redraws only when the whole percent changes, and after the first drawing at most once per
    // kRedrawInterval.
    if (percent == drawnPercent || (drawnWidth > 0 && at - drawnAt < kRedrawInterval)) return;
    // For example, 47% fills 47 * 30 / 100 = 14 columns and leaves 16 dots.
    const int filled = percent * kBarWidth / 100;
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    const std::string line = label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                             std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + tail;
    write("\r" + line);
    drawnAt = at;
    drawnPercent = percent;
    drawnWidth = line.size();
}

void ProgressBar::finish() {
    // Never drawn, or already wiped: there is nothing to cover.
    if (drawnWidth == 0) return;
    write('\r' + std::string(drawnWidth, ' ') + '\r');
    drawnWidth = 0;
    // With both reset, the next update may draw at once at any percent.
    drawnPercent = -1;
}

}  // namespace bgm
