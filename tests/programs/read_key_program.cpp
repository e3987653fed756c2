// Reads keys with musiclib::readKey the ways its tests need, at the terminal
// they run it under. It writes "ready", waits for a line, then:
//   read_key_program handler [thread]   with a SIGINT handler of its own, reads
//                                       one key (on a second thread if asked)
//   read_key_program siginfo-handler    the same, the handler taking siginfo_t
//   read_key_program two-threads        two threads read a key each, the
//                                       second while the first is reading
//   read_key_program ending HOW         reads one key while HOW: abort, segv,
//                                       pipe or alarm (a second thread, once
//                                       the terminal is raw, throws an
//                                       exception nobody catches, writes where
//                                       no memory is, writes to a pipe with no
//                                       reader, or sets a timer), or wait,
//                                       ignore-usr1, handle-usr1 (for a signal
//                                       the test sends)
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "music/console_key.h"

namespace {

void say(const std::string& text) {
    const std::string line = text + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(2);
}

// From a signal handler: no allocation, only write(2).
void sayFromHandler(const char* text) {
    if (write(STDOUT_FILENO, text, std::strlen(text)) < 0 || write(STDOUT_FILENO, "\n", 1) < 0) _exit(2);
}

void onInterrupt(int signal) {
    if (signal == SIGINT) sayFromHandler("handled");
}

void onInterruptWithInfo(int signal, siginfo_t* info, void*) {
    if (signal == SIGINT && info != nullptr && info->si_signo == SIGINT) {
        sayFromHandler(info->si_code == SI_KERNEL ? "handled, sent by the terminal" : "handled, sent by a process");
    }
}

void onUser1(int) { sayFromHandler("handled"); }

void waitForRawMode() {
    for (termios modes{}; tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Where nothing is mapped, read at run time so that the compiler cannot see the fault.
volatile std::uintptr_t nowhere = 16;

void readOneKey() {
    const int key = musiclib::readKey();
    say(key < 0 ? "end of input" : std::string("key ") + static_cast<char>(key));
}

bool isDefault(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    say("ready");
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;

    if (mode == "handler" || mode == "siginfo-handler") {
        struct sigaction action {};
        if (mode == "handler") {
            action.sa_handler = onInterrupt;
        } else {
            action.sa_sigaction = onInterruptWithInfo;
            action.sa_flags = SA_SIGINFO;
        }
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        if (argc > 2 && std::strcmp(argv[2], "thread") == 0) {
            std::thread(readOneKey).join();
        } else {
            readOneKey();
        }
        struct sigaction after {};
        sigaction(SIGINT, nullptr, &after);
        const bool kept = mode == "handler" ? after.sa_handler == onInterrupt : after.sa_sigaction == onInterruptWithInfo;
        say(kept ? "handler kept" : "handler lost");
        return 0;
    }
    if (mode == "two-threads") {
        // The second starts while the first holds the terminal raw.
        std::thread first(readOneKey);
        for (termios modes{}; tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        say("both reading");
        std::thread second(readOneKey);
        first.join();
        second.join();
        say(isDefault(SIGINT) && isDefault(SIGTSTP) ? "dispositions as found" : "dispositions changed");
        return 0;
    }
    if (mode == "ending") {
        const std::string how = argc > 2 ? argv[2] : "";
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // the crashes leave no core file behind
        if (how == "ignore-usr1") signal(SIGUSR1, SIG_IGN);
        if (how == "handle-usr1") {
            struct sigaction action {};
            action.sa_handler = onUser1;
            sigemptyset(&action.sa_mask);
            sigaction(SIGUSR1, &action, nullptr);
        }
        std::thread trouble([how] {
            waitForRawMode();
            if (how == "abort") throw std::runtime_error("nobody catches this");
            if (how == "segv") *reinterpret_cast<volatile int*>(nowhere) = 1;
            if (how == "pipe") {
                int ends[2];
                if (pipe(ends) != 0) _exit(2);
                close(ends[0]);
                if (write(ends[1], "x", 1) < 0) say("write failed");
            }
            if (how == "alarm") {
                const itimerval soon{{0, 0}, {0, 20'000}};
                setitimer(ITIMER_REAL, &soon, nullptr);
            }
        });
        readOneKey();
        trouble.join();
        return 0;
    }
    return 2;
}
