/*
 * Sets JACK_NO_START_SERVER to 1 unless the environment already has it.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace music::platform {

void keepJackFromStartingAServer() {
    if (std::getenv("JACK_NO_START_SERVER") == nullptr) _putenv_s("JACK_NO_START_SERVER", "1");
}

}  // namespace music::platform
