#pragma once
// The channels a player's messages name, on channels of the process's one
// synthesizer that the player's output holds: its first channel for the
// score's first, another claimed for each further one a score plays on (a
// voice with an instrument of its own), GM's percussion on the drum channel
// that every output shares. From any thread.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "outputs/channel_map.h"

namespace musiclib {

class SynthChannels {
public:
    using Claim = std::function<std::optional<int>()>;
    // `first`: the channel the output was opened with, for the messages of
    // channel 1; `claim` gives another, or none when all are taken.
    SynthChannels(int first, Claim claim);

    std::uint32_t onSynth(std::uint32_t message) { return map.moved(message); }
    // The synthesizer's channel for the player's `channel`, once one is held
    // for it; none is claimed.
    std::optional<int> heldFor(int channel) const { return map.placed(channel); }
    // The synthesizer's channels held, the first one first.
    std::vector<int> held() const;

private:
    int place(int own);

    Claim claim;
    mutable std::mutex claiming;
    std::vector<int> claimed;
    ChannelMap map;
};

}  // namespace musiclib
