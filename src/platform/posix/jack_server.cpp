/*
 * Sets JACK_NO_START_SERVER to 1, leaving any value already set.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace music::platform {

void keepJackFromStartingAServer() { setenv("JACK_NO_START_SERVER", "1", 0); }

}  // namespace music::platform
