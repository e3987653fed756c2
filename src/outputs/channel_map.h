#pragma once
// The channels a player's messages name, moved onto channels of a device
// that several players share (the synthesizer, a recording): each channel
// is given its place the first time a message names it, by the owner's own
// rule, and keeps it. From any thread; only the first meeting takes a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace musiclib {

class ChannelMap {
public:
    // The device's channel for the player's channel `own`, asked once for each.
    using Choose = std::function<int(int own)>;
    explicit ChannelMap(Choose choose);

    // `message` on its device channel; one of no channel as it is.
    std::uint32_t moved(std::uint32_t message);
    // Where the player's channel `own` went, once a message has named it.
    std::optional<int> placed(int own) const;

private:
    static constexpr int kUnmet = -1;
    std::array<std::atomic<int>, 16> to;
    Choose choose;
    std::mutex meeting;
};

}  // namespace musiclib
