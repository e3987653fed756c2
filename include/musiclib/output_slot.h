#pragma once
/// \file
/// The player's output as a slot that the program may refill while the music
/// plays: every send holds the output it started with, so an output that is
/// replaced closes only after its last send has returned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "musiclib/export.h"
#include "musiclib/midi_output.h"

namespace musiclib {

class MUSIC_API OutputSlot {
public:
    OutputSlot() = default;
    OutputSlot(std::unique_ptr<MidiOutput> output) { reset(std::move(output)); }  // NOLINT: as a unique_ptr converts
    OutputSlot(const OutputSlot&) = delete;
    OutputSlot& operator=(const OutputSlot&) = delete;

    /// Replaces the output, from any thread; the old one closes once no send uses it.
    OutputSlot& operator=(std::unique_ptr<MidiOutput> output) {
        reset(std::move(output));
        return *this;
    }
    OutputSlot& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    void reset(std::unique_ptr<MidiOutput> output = nullptr);

    /// The output as it is now. The pointer is valid until the next
    /// replacement: for the thread that replaces it, not for a second one.
    MidiOutput* get() const;
    MidiOutput* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

    /// The output held open for one use, and which filling of the slot it is.
    struct Hold {
        std::shared_ptr<MidiOutput> output;
        std::uint64_t filling = 0;
    };
    Hold hold() const;

private:
    mutable std::mutex lock;
    std::shared_ptr<MidiOutput> current;
    std::uint64_t filling = 0;
};

}  // namespace musiclib
