/*
 * Records each message sent in memory, stamped with its time since the output opened, under a
 * lock. makeMemoryRecording pairs that record with a forwarding output, so the caller keeps the
 * shared record to read sent() while the unique output is handed to a player.
 */
#include "music/memory_output.h"

namespace musiclib {

MemoryOutput::MemoryOutput(std::shared_ptr<Clock> clock)
    : clock(std::move(clock)), opened(this->clock->now()) {}

void MemoryOutput::send(std::uint32_t message) {
    std::lock_guard<std::mutex> guard(lock);
    // Read under the lock, so the record's times never go backwards.
    messages.push_back(SentMessage{clock->now() - opened, message});
}

std::vector<SentMessage> MemoryOutput::sent() const {
    std::lock_guard<std::mutex> guard(lock);
    // Returns a copy, so a reader does not hold the lock while sending goes on.
    return messages;
}

namespace {

class ForwardingOutput : public MidiOutput {
public:
    explicit ForwardingOutput(std::shared_ptr<MemoryOutput> target) : target(std::move(target)) {}
    void send(std::uint32_t message) override { target->send(message); }
    std::string name() const override { return target->name(); }

private:
    std::shared_ptr<MemoryOutput> target;
};

}  // namespace

MemoryRecording makeMemoryRecording(std::shared_ptr<Clock> clock) {
    auto record = std::make_shared<MemoryOutput>(std::move(clock));
    return MemoryRecording{record, std::make_unique<ForwardingOutput>(record)};
}

}  // namespace musiclib
