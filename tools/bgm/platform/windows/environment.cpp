#include <cstdlib>

#include "platform.h"

namespace bgm::platform {

// An empty value removes the variable on Windows.
void setEnvironment(const char* name, const char* value) { _putenv_s(name, value == nullptr ? "" : value); }

}  // namespace bgm::platform
