/*
 * Keeps the process-wide master level as an atomic in decibels and converts listener shares and
 * decibels into channel-volume values. Setting the master wakes every registered PlaybackControl
 * so each can send the new value.
 */
#include "playback/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "playback/playback_control.h"

namespace musiclib {
namespace {

std::atomic<double> master{0.0};

struct Listeners {
    std::mutex lock;
    std::vector<PlaybackControl*> controls;
};

Listeners& listeners() {
    static Listeners* const all = new Listeners;  // outlives players destroyed at exit
    return *all;
}

}  // namespace

double loudnessDecibels(double share) {
    // The negated test also catches NaN. A share of 0.5 gives 10·log2(0.5) = −10 dB, and shares
    // above 1 give 0 dB.
    if (!(share > 0)) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log2(std::min(share, 1.0));
}

std::uint32_t channelVolumeFor(double decibels) {
    if (!(decibels > -200)) return 0;
    // −10 dB gives 100·10^(−0.25) ≈ 56.2, rounded to 56; positive decibels are capped at full,
    // 100.
    const double value = kFullChannelVolume * std::pow(10.0, std::min(decibels, 0.0) / 40.0);
    return static_cast<std::uint32_t>(std::lround(value));
}

double masterLevelDecibels() { return master.load(); }

void setMasterLevelDecibelsNow(double decibels) {
    // Capped at full; each registered control is woken under the registry's lock.
    master = std::min(decibels, 0.0);
    Listeners& all = listeners();
    std::lock_guard<std::mutex> guard(all.lock);
    for (PlaybackControl* control : all.controls) control->wake();
}

void listenToMasterLevel(PlaybackControl& control) {
    Listeners& all = listeners();
    std::lock_guard<std::mutex> guard(all.lock);
    all.controls.push_back(&control);
}

void stopListeningToMasterLevel(PlaybackControl& control) {
    Listeners& all = listeners();
    std::lock_guard<std::mutex> guard(all.lock);
    all.controls.erase(std::remove(all.controls.begin(), all.controls.end(), &control), all.controls.end());
}

}  // namespace musiclib
