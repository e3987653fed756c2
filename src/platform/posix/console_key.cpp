// One key without echo on POSIX terminals: termios with canonical input and
// echo switched off for the length of one read.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "music/console_key.h"

namespace music {
namespace {

// One read at a time holds the terminal; the state below belongs to it.
std::mutex terminalHolder;
termios savedModes;
std::atomic<bool> modesChanged{false};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

// Puts the terminal back, then lets the signal do what it did before.
void restoreAndRaise(int signal) {
    if (modesChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        if (kEndingSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
    }
    raise(signal);
}

class RawModeGuard {
public:
    RawModeGuard() : hold(terminalHolder) {
        if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
        termios raw = savedModes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        struct sigaction action {};
        action.sa_handler = restoreAndRaise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
            sigaction(kEndingSignals[i], &action, &previousActions[i]);
        }
        installed = true;
        modesChanged = true;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) restore();
    }
    ~RawModeGuard() { restore(); }
    RawModeGuard(const RawModeGuard&) = delete;
    RawModeGuard& operator=(const RawModeGuard&) = delete;

private:
    void restore() {
        if (!installed) return;
        installed = false;
        if (modesChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
        for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
            sigaction(kEndingSignals[i], &previousActions[i], nullptr);
        }
    }
    std::lock_guard<std::mutex> hold;
    bool installed = false;
};

}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

int readKey() {
    if (!inputIsTerminal()) {
        // Not a terminal: the next byte, through the same buffer that
        // formatted input used.
        const int c = std::getchar();
        return c == EOF ? -1 : c;
    }
    std::fflush(stdout);
    RawModeGuard guard;
    unsigned char key = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

}  // namespace music
