/*
 * Returns the Windows audio driver names, wasapi first, then dsound and waveout.
 */
#include "platform/platform.h"

namespace music::platform {

std::vector<std::string> audioDrivers() { return {"wasapi", "dsound", "waveout"}; }

}  // namespace music::platform
