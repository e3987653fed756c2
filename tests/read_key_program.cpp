// Reads keys with music::readKey the ways its tests need, at the terminal
// they run it under. It writes "ready", waits for a line, then:
//   read_key_program two-threads        two threads read a key each, the
//                                       second while the first is reading
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "music/console_key.h"

namespace {

void say(const std::string& text) {
    const std::string line = text + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(2);
}

void readOneKey() {
    const int key = music::readKey();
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
    return 2;
}
