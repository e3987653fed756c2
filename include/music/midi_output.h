#pragma once
// The MIDI output: one small interface that every backend implements and a
// program may implement too. Choosing and opening one: music/output_choice.h.

#include <cstdint>
#include <memory>
#include <string>

namespace music {

// An open output. The constructor of a backend opens it, the destructor
// closes it. `send` takes a packed short message (status in bits 0-7, first
// data byte in bits 8-15, second in bits 16-23; 0 is a rest and sounds
// nothing) and may be called from several threads at once.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    virtual void send(std::uint32_t message) = 0;
    // Short name for messages, such as "none" or "file:out.mid".
    virtual std::string name() const = 0;
};

}  // namespace music
