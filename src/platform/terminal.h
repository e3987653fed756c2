#pragma once
// What bgm needs from the operating system, one file a platform under
// platform/<os>/, chosen by CMake.

#include <cstdio>

namespace bgm::platform {

// Whether `stream` is a terminal, where a person watches.
bool isTerminal(std::FILE* stream);

// Whether this program may use `stream`'s terminal as its own: true unless it
// is a terminal whose foreground is another job, as when the shell started
// this one with &. A job in the background that changes the terminal's modes
// is stopped by the system (SIGTTOU) until it is brought back.
bool inForeground(std::FILE* stream);

}  // namespace bgm::platform
