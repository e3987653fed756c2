#include "platform/platform.h"

namespace music::platform {

std::vector<std::string> audioDrivers() {
#if defined(__APPLE__)
    return {"coreaudio", "jack"};
#else
    // ALSA first: it reaches PulseAudio and PipeWire through their ALSA
    // plugins, and FluidSynth's own pulseaudio driver has been seen to break up.
    return {"alsa", "pulseaudio", "jack"};
#endif
}

}  // namespace music::platform
