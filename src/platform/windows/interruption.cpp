// The ending signals on Windows: Ctrl-C (SIGINT), Ctrl-Break (SIGBREAK) and
// SIGTERM, as the C runtime raises them.
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "interruption.h"

namespace bgm {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGBREAK, SIGTERM};

volatile std::sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal) { caught = signal; }

}  // namespace

struct InterruptionWatch::Previous {
    void (*handlers[std::size(kEndingSignals)])(int);
};

InterruptionWatch::InterruptionWatch() : previous(std::make_unique<Previous>()) {
    caught = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        previous->handlers[i] = std::signal(kEndingSignals[i], noteSignal);
        // A signal that the program was started to ignore stays ignored.
        if (previous->handlers[i] == SIG_IGN) std::signal(kEndingSignals[i], SIG_IGN);
    }
}

InterruptionWatch::~InterruptionWatch() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) std::signal(kEndingSignals[i], previous->handlers[i]);
}

bool InterruptionWatch::interrupted() const { return caught != 0; }

void InterruptionWatch::endByTheSignal() {
    const int signal = caught;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);  // where raising does not end the program
}

}  // namespace bgm
