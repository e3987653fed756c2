#include "interruption.h"

#include <csignal>
#include <cstdlib>

namespace bgm {
namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal) { caught = signal; }

}  // namespace

InterruptionWatch::InterruptionWatch() {
    caught = 0;
    previousInterrupt = std::signal(SIGINT, noteSignal);
    previousTerminate = std::signal(SIGTERM, noteSignal);
    // A signal that the program was started to ignore stays ignored.
    if (previousInterrupt == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    if (previousTerminate == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
}

InterruptionWatch::~InterruptionWatch() {
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
}

bool InterruptionWatch::interrupted() const { return caught != 0; }

void InterruptionWatch::endByTheSignal() {
    const int signal = caught;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);  // where raising does not end the program
}

}  // namespace bgm
