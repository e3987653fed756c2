/*
 * Sets the variable, overwriting any value, or removes it when value is null.
 */
#include <cstdlib>

#include "platform.h"

namespace bgm::platform {

void setEnvironment(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

}  // namespace bgm::platform
