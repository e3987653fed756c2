/*
 * Asks the system whether a stream is a terminal and whether this process group is its foreground.
 */
#include <termios.h>
#include <unistd.h>

#include "terminal.h"

namespace bgm::platform {

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool inForeground(std::FILE* stream) {
    const int descriptor = fileno(stream);
    if (isatty(descriptor) != 1) return true;
    const pid_t foreground = tcgetpgrp(descriptor);
    // A failed tcgetpgrp counts as foreground.
    return foreground < 0 || foreground == getpgrp();
}

}  // namespace bgm::platform
