/*
 * Asks whether the stream's file descriptor refers to a terminal.
 */
#include <unistd.h>

#include "platform.h"

namespace bgm::platform {

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace bgm::platform
