#pragma once
/// \file
/// An output that keeps every message in memory with the time it was sent:
/// what a program or a test needs to see exactly what a player did.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "musiclib/clock.h"
#include "musiclib/export.h"
#include "musiclib/midi_output.h"

namespace musiclib {

struct SentMessage {
    std::chrono::nanoseconds at;  ///< since the output was opened
    std::uint32_t message;
};

class MUSIC_API MemoryOutput : public MidiOutput {
public:
    explicit MemoryOutput(std::shared_ptr<Clock> clock = systemClock());
    void send(std::uint32_t message) override;
    std::string name() const override { return "memory"; }

    /// A copy of everything sent so far, in the order it was sent.
    std::vector<SentMessage> sent() const;

private:
    std::shared_ptr<Clock> clock;
    Clock::TimePoint opened;
    mutable std::mutex lock;
    std::vector<SentMessage> messages;
};

/// A recording in memory, in two halves: `record` stays readable after the
/// player is gone, and `output`, which the player owns, forwards to it.
struct MemoryRecording {
    std::shared_ptr<MemoryOutput> record;
    std::unique_ptr<MidiOutput> output;
};
MUSIC_API MemoryRecording makeMemoryRecording(std::shared_ptr<Clock> clock = systemClock());

}  // namespace musiclib
