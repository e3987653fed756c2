#include <io.h>

#include "terminal.h"

namespace bgm::platform {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// A console has no jobs in the background: a program started with start /b
// shares it and reads its keys alike.
bool inForeground(std::FILE*) { return true; }

}  // namespace bgm::platform
