#pragma once
// What bgm needs from the operating system, one file a platform under
// platform/<os>/, chosen by CMake.

#include <cstdio>

namespace bgm::platform {

// Whether `stream` is a terminal, where a person watches.
bool isTerminal(std::FILE* stream);

}  // namespace bgm::platform
