#pragma once
// An output that can silence a player's channels at once, ahead of what it
// has waiting: the synthesizer, whose notes sound a fixed delay after they
// are sent, so that a pause would otherwise be heard only that much later.
// The player still sends its fade and all sound off as MIDI, for the rest.

#include <cstdint>

namespace musiclib {

class SilencesAtOnce {
public:
    // The sound of the player's `channels` (a bit each) ramps down to
    // silence over a few milliseconds from the next audio rendered; their
    // notes not yet sounding are dropped. What is sent after plays as sent.
    virtual void silenceNow(std::uint16_t channels) = 0;

protected:
    ~SilencesAtOnce() = default;
};

}  // namespace musiclib
