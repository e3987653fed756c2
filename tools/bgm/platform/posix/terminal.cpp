#include "terminal.h"

#include <unistd.h>

namespace bgm {

bool outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace bgm
