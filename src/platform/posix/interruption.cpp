// The ending signals on POSIX systems: SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE (a reader of the output that went away). SIGKILL cannot be noted.
#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "interruption.h"

namespace bgm {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal) { caught = signal; }

}  // namespace

struct InterruptionWatch::Previous {
    struct sigaction actions[std::size(kEndingSignals)];
};

InterruptionWatch::InterruptionWatch() : previous(std::make_unique<Previous>()) {
    caught = 0;
    struct sigaction note {};
    note.sa_handler = noteSignal;
    sigemptyset(&note.sa_mask);
    // No SA_RESTART: a call that waits, such as opening a FIFO that has no
    // reader yet, returns at the signal instead of waiting on.
    note.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &previous->actions[i]);
        // A signal that the program was started to ignore stays ignored.
        if (previous->actions[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &note, nullptr);
    }
}

InterruptionWatch::~InterruptionWatch() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], &previous->actions[i], nullptr);
    }
}

bool InterruptionWatch::interrupted() const { return caught != 0; }

void InterruptionWatch::endByTheSignal() {
    const int signal = caught;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // where raising does not end the program
}

}  // namespace bgm
