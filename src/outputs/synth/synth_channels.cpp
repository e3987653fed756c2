#include "outputs/synth/synth_channels.h"

namespace musiclib {
namespace {
constexpr int kDrumChannel = 9;
}

SynthChannels::SynthChannels(int first, Claim claim)
    : claim(std::move(claim)), claimed{first}, map([this](int own) { return place(own); }) {}

int SynthChannels::place(int own) {
    if (own == kDrumChannel) return kDrumChannel;
    std::lock_guard<std::mutex> guard(claiming);
    if (own == 0) return claimed.front();
    // With every channel taken, the voice shares the first: its notes sound,
    // in the first voice's instrument.
    const int channel = claim().value_or(claimed.front());
    if (channel != claimed.front()) claimed.push_back(channel);
    return channel;
}

std::vector<int> SynthChannels::held() const {
    std::lock_guard<std::mutex> guard(claiming);
    return claimed;
}

}  // namespace musiclib
