// One key without echo on POSIX terminals: termios with canonical input and
// echo switched off for the length of one read. A signal that ends, stops or
// is handled by the program meets the terminal as it was; when the program
// goes on (continued, or its handler returned) the read goes on raw.
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "music/console_key.h"

namespace musiclib {
namespace {

// Every signal whose default ends or stops the program: the terminal is put
// back before any of them acts.
constexpr int kWatchedSignals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGTSTP, SIGABRT, SIGALRM,   SIGBUS,  SIGFPE,  SIGILL,
    SIGPIPE, SIGSEGV, SIGSYS,  SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
};
constexpr std::size_t kWatchedCount = std::size(kWatchedSignals);

// One read at a time holds the terminal (terminalHolder). What the signal
// handler shares with it is guarded by `claim`, a lock that a handler can
// take: the reading thread takes it only with the watched signals blocked,
// and nobody holds it while the program's own handler runs.
std::mutex terminalHolder;
std::atomic_flag claim = ATOMIC_FLAG_INIT;
termios savedModes;
termios rawModes;
pthread_t readingThread;
struct sigaction ourAction;
struct sigaction previousActions[kWatchedCount];
bool watching[kWatchedCount];
bool reading = false;           // the terminal is raw for a read
std::uint64_t readsBegun = 0;   // tells one read from the next
int handlersDelivering = 0;     // handlers that have put the terminal back for now
// Whether the terminal is raw now, and whether a read that finds the program
// sent to the background (Ctrl-Z, then bg) leaves it alone instead of setting
// it raw, which would stop the program until it is brought back.
volatile sig_atomic_t rawNow = 0;
bool leavesTheBackgroundAlone = false;

// Whether this program's job holds the terminal (async-signal-safe).
bool inForeground() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

class Claim {
public:
    Claim() {
        while (claim.test_and_set(std::memory_order_acquire)) sched_yield();
    }
    ~Claim() { claim.clear(std::memory_order_release); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
};

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kWatchedSignals) sigaddset(&set, signal);
    return set;
}

std::size_t indexOf(int signal) {
    std::size_t i = 0;
    while (i + 1 < kWatchedCount && kWatchedSignals[i] != signal) ++i;
    return i;
}

// Whether the signal is this thread's own: a fault of its instructions, or
// raised by this process for this thread (abort, raise, a write to a closed
// pipe). It must act here: the thread would go on past it otherwise. Any
// other goes to the reading thread, so that its read or wait is interrupted.
bool belongsToThisThread(int signal, const siginfo_t* info) {
    if (info == nullptr) return false;
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP;
    if (fault && info->si_code > 0) return true;
    return (info->si_code == SI_TKILL || info->si_code == SI_USER) && info->si_pid == getpid();
}

// Delivers `signal` as the program had it before the read: its own handler,
// called with the same arguments and under its own mask, or the default
// action (ending the program, or stopping it until SIGCONT).
void deliverAsBefore(int signal, siginfo_t* info, void* context, const struct sigaction& before) {
    sigset_t mask;
    if (before.sa_handler == SIG_IGN) return;
    if (before.sa_handler == SIG_DFL) {
        sigemptyset(&mask);
        sigaddset(&mask, signal);
        pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
        raise(signal);  // returns only if the program goes on
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
        return;
    }
    pthread_sigmask(SIG_BLOCK, &before.sa_mask, &mask);
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(signal, info, context);
    } else {
        before.sa_handler(signal);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

void onSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const std::size_t i = indexOf(signal);
    struct sigaction before;
    std::uint64_t read = 0;
    bool putBack = false;
    {
        const Claim held;
        if (reading && !pthread_equal(pthread_self(), readingThread) && !belongsToThisThread(signal, info)) {
            pthread_kill(readingThread, signal);
            errno = savedErrno;
            return;
        }
        if (reading) {
            tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
            rawNow = 0;
            ++handlersDelivering;
            read = readsBegun;
            putBack = true;
            before = previousActions[i];
            if ((before.sa_flags & SA_RESETHAND) != 0) {
                previousActions[i].sa_handler = SIG_DFL;  // as the kernel would have
                previousActions[i].sa_flags &= ~(SA_SIGINFO | SA_RESETHAND);
            }
            sigaction(signal, &previousActions[i], nullptr);
        } else {
            // Caught as the read ended, which has put the program's own back.
            sigaction(signal, nullptr, &before);
            if (before.sa_sigaction == onSignal) before = previousActions[i];
        }
    }
    deliverAsBefore(signal, info, context, before);
    // Still here: back to reading, if the read goes on. What the program's
    // handler left in place is what the end of the read puts back.
    if (putBack) {
        const Claim held;
        if (reading && readsBegun == read) {
            sigaction(signal, &ourAction, &previousActions[i]);
            if (--handlersDelivering == 0 && (!leavesTheBackgroundAlone || inForeground())) {
                tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
                rawNow = 1;
            }
        }
    }
    errno = savedErrno;
}

// Blocks the watched signals on this thread for the life of the object.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t watched = watchedSignals();
        pthread_sigmask(SIG_BLOCK, &watched, &before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before;
};

// The terminal raw and the watched signals ours for the life of the object.
class RawModeGuard {
public:
    // `inBackgroundToo`: false for a read that leaves the terminal alone
    // while the program is in the background.
    explicit RawModeGuard(bool inBackgroundToo) : hold(terminalHolder) {
        SignalsHeld held;
        {
            const Claim claimed;
            leavesTheBackgroundAlone = !inBackgroundToo;
        }
        if (!inBackgroundToo && !inForeground()) {
            startedInBackground = true;
            return;
        }
        termios found;
        if (tcgetattr(STDIN_FILENO, &found) != 0) return;
        const Claim claimed;
        savedModes = found;
        rawModes = savedModes;
        rawModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        rawModes.c_cc[VMIN] = 1;
        rawModes.c_cc[VTIME] = 0;
        readingThread = pthread_self();
        ourAction = {};
        ourAction.sa_sigaction = onSignal;
        ourAction.sa_flags = SA_SIGINFO;  // no SA_RESTART: the read loop retries
        ourAction.sa_mask = watchedSignals();
        for (std::size_t i = 0; i < kWatchedCount; ++i) {
            sigaction(kWatchedSignals[i], &ourAction, &previousActions[i]);
            // A signal the program ignores stays ignored, and leaves the terminal alone.
            watching[i] = previousActions[i].sa_handler != SIG_IGN;
            if (!watching[i]) sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
        }
        reading = true;
        ++readsBegun;
        handlersDelivering = 0;
        installed = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
        rawNow = 1;
    }
    ~RawModeGuard() {
        if (!installed) return;
        SignalsHeld held;
        const Claim claimed;
        reading = false;
        // Put back already when the program went to the background meanwhile.
        if (rawNow) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
        rawNow = 0;
        for (std::size_t i = 0; i < kWatchedCount; ++i) {
            if (watching[i]) sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
        }
        // A signal passed on to this thread meanwhile arrives once `held`
        // ends, and finds the program's own disposition.
    }
    RawModeGuard(const RawModeGuard&) = delete;
    RawModeGuard& operator=(const RawModeGuard&) = delete;

    // Whether the program was in the background, and the terminal left alone.
    bool inBackground() const { return startedInBackground; }

private:
    std::lock_guard<std::mutex> hold;
    bool installed = false;
    bool startedInBackground = false;
};

}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

int readKeyWithin(std::chrono::milliseconds limit) {
    auto waitAndRead = [&]() -> int {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            const int ready = poll(&input, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready == 0) return kNoKey;
            if (ready < 0) {
                if (errno == EINTR) return kNoKey;  // a handler ran: let the caller look
                return -1;
            }
            unsigned char key = 0;
            const ssize_t got = read(STDIN_FILENO, &key, 1);
            if (got == 1) return key;
            if (got == 0) return -1;
            if (errno != EINTR) return -1;
        }
    };
    if (!inputIsTerminal()) return waitAndRead();
    std::fflush(stdout);
    RawModeGuard guard(false);
    if (guard.inBackground()) {
        // The keys are the foreground job's; reading them would stop this one.
        std::this_thread::sleep_for(limit);
        return kNoKey;
    }
    return waitAndRead();
}

int readKey() {
    if (!inputIsTerminal()) {
        // Not a terminal: the next byte, through the same buffer that
        // formatted input used.
        const int c = std::getchar();
        return c == EOF ? -1 : c;
    }
    std::fflush(stdout);
    RawModeGuard guard(true);
    unsigned char key = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

}  // namespace musiclib
