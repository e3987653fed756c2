/*
 * Moves a player's channel messages onto device channels, asking the Choose rule once per channel
 * and keeping its answer in that channel's atomic slot.
 */
#include "outputs/channel_map.h"

#include "music/short_message.h"

namespace musiclib {

ChannelMap::ChannelMap(Choose choose) : choose(std::move(choose)) {
    for (std::atomic<int>& channel : to) channel = kUnmet;
}

std::uint32_t ChannelMap::moved(std::uint32_t message) {
    if (!short_message::isChannelMessage(message)) return message;
    const int own = short_message::channel(short_message::status(message));
    int channel = to[own].load(std::memory_order_acquire);
    // Double-checked: the lock serializes first meetings, and the reload under it keeps two
    // threads from calling choose twice for one channel.
    if (channel == kUnmet) {
        std::lock_guard<std::mutex> guard(meeting);
        channel = to[own].load();
        if (channel == kUnmet) {
            channel = choose(own);
            to[own].store(channel, std::memory_order_release);
        }
    }
    // Replaces the low four bits; 0x00403C90 placed on channel 13 becomes 0x00403C9D.
    return (message & ~0x0Fu) | static_cast<std::uint32_t>(channel);
}

std::optional<int> ChannelMap::placed(int own) const {
    const int channel = to[static_cast<std::size_t>(own)].load(std::memory_order_acquire);
    if (channel == kUnmet) return std::nullopt;
    return channel;
}

}  // namespace musiclib
