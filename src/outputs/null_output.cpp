#include "music/midi_output.h"

namespace music {
namespace {

class NullOutput : public MidiOutput {
public:
    void send(std::uint32_t) override {}
    std::string name() const override { return "none"; }
};

}  // namespace

std::unique_ptr<MidiOutput> makeNullOutput() { return std::make_unique<NullOutput>(); }

}  // namespace music
