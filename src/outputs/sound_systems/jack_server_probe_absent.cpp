// Built without JACK's headers: JACK is simply tried, and not watched.
#include "outputs/sound_systems/jack_server.h"

namespace musiclib {

bool jackServerRunning() { return true; }

std::unique_ptr<JackServerWatch> watchJackServer(std::function<void()>) { return nullptr; }

}  // namespace musiclib
