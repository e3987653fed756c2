#pragma once
// The notes whose spacing belongs together: one play of a score, loop after
// loop and through its changes of tune, or one effect. An output that renders
// ahead (the synthesizer) may hold a timeline's notes back by a wait of its
// own, so that they keep their spacing, without holding back the others.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace musiclib {

using Timeline = std::uint64_t;
// The sender did not say: its notes are held back as the stream's first were.
constexpr Timeline kUntoldTimeline = 0;

// A timeline no other has been, in the whole process; from any thread.
inline Timeline newTimeline() {
    static std::atomic<Timeline> last{kUntoldTimeline};
    return ++last;
}

class SendsOnTimelines {
public:
    // MidiOutput::sendAt, saying whose notes `message` is among.
    virtual void sendAt(Timeline timeline, std::chrono::steady_clock::time_point due, std::uint32_t message) = 0;

protected:
    ~SendsOnTimelines() = default;
};

}  // namespace musiclib
