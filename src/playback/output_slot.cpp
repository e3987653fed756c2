#include "music/output_slot.h"

namespace musiclib {

void OutputSlot::reset(std::unique_ptr<MidiOutput> output) {
    std::shared_ptr<MidiOutput> old;
    {
        std::lock_guard<std::mutex> guard(lock);
        old = std::move(current);
        current = std::move(output);
        ++filling;
    }
    // `old` closes here, outside the lock, unless a send still holds it.
}

MidiOutput* OutputSlot::get() const {
    std::lock_guard<std::mutex> guard(lock);
    return current.get();
}

OutputSlot::Hold OutputSlot::hold() const {
    std::lock_guard<std::mutex> guard(lock);
    return Hold{current, filling};
}

}  // namespace musiclib
