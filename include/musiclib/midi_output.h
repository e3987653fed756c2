#pragma once
/// \file
/// The MIDI output: one small interface that every backend implements and a
/// program may implement too. Choosing and opening one: music/output_choice.h.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "musiclib/export.h"

namespace musiclib {

/// An open output. The constructor of a backend opens it, the destructor
/// closes it. `send` takes a packed short message (status in bits 0-7, first
/// data byte in bits 8-15, second in bits 16-23; 0 is a rest and sounds
/// nothing) and may be called from several threads at once.
class MUSIC_API MidiOutput {
public:
    virtual ~MidiOutput() = default;
    virtual void send(std::uint32_t message) = 0;
    /// The same, saying when the message was due on the steady clock (a voice
    /// wakes a little after its deadline). An output that renders ahead, as
    /// the synthesizer does, places the message at that time, so the
    /// sender's lateness is not heard; the others send it now.
    virtual void sendAt(std::chrono::steady_clock::time_point due, std::uint32_t message) {
        (void)due;
        send(message);
    }
    /// Short name for messages, such as "none" or "file:out.mid".
    virtual std::string name() const = 0;
};

}  // namespace musiclib
