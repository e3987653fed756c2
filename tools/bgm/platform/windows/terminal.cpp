/*
 * Asks the C runtime whether the stream's descriptor is a character device.
 */
#include <io.h>

#include "platform.h"

namespace bgm::platform {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace bgm::platform
