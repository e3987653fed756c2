/*
 * An output that discards every message and calls itself none; openNullBackend returns it whatever
 * the configuration says.
 */
#include "music/output_choice.h"
#include "outputs/backends.h"

namespace musiclib {
namespace {

class NullOutput : public MidiOutput {
public:
    void send(std::uint32_t) override {}
    std::string name() const override { return "none"; }
};

}  // namespace

std::unique_ptr<MidiOutput> makeNullOutput() { return std::make_unique<NullOutput>(); }

std::unique_ptr<MidiOutput> openNullBackend(const Configuration&, std::string&) { return makeNullOutput(); }

}  // namespace musiclib
