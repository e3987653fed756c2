/*
 * Rewrites the channel of each channel message a player sends onto a channel of the shared
 * synthesizer, claiming one the first time a channel is used. The player's first channel goes to
 * `first` and the drum channel to itself; every other channel is claimed on its first message.
 * `held` lists the claimed channels so that they can be given back.
 */
#include "outputs/synth/synth_channels.h"

#include "music/short_message.h"

namespace musiclib {
namespace {
constexpr int kDrumChannel = 9;
}

// `claimed` starts with `first` and never holds the drum channel, so `held` lists `first` first
// and never includes channel 9.
SynthChannels::SynthChannels(int first, Claim claim) : claim(std::move(claim)), claimed{first} {
    for (std::atomic<int>& channel : moved) channel = kUnclaimed;
    moved[0] = first;
    moved[kDrumChannel] = kDrumChannel;
}

std::uint32_t SynthChannels::onSynth(std::uint32_t message) {
    if (!short_message::isChannelMessage(message)) return message;
    const int from = short_message::channel(short_message::status(message));
    int to = moved[from].load(std::memory_order_acquire);
    if (to == kUnclaimed) {
        std::lock_guard<std::mutex> guard(claiming);
        // Checked again under the lock, so two threads racing on the same new channel claim only
        // one.
        to = moved[from].load();
        if (to == kUnclaimed) {
            // With every channel taken, the voice shares the first: its notes
            // sound, in the first voice's instrument.
            to = claim().value_or(claimed.front());
            if (to != claimed.front()) claimed.push_back(to);
            moved[from].store(to, std::memory_order_release);
        }
    }
    // The low four bits carry the status's channel, so a note on 0x93 with `to` 5 becomes 0x95.
    return (message & ~0x0Fu) | static_cast<std::uint32_t>(to);
}

std::optional<int> SynthChannels::heldFor(int channel) const {
    const int to = moved[static_cast<std::size_t>(channel)].load(std::memory_order_acquire);
    if (to == kUnclaimed) return std::nullopt;
    return to;
}

std::vector<int> SynthChannels::held() const {
    std::lock_guard<std::mutex> guard(claiming);
    return claimed;
}

}  // namespace musiclib
