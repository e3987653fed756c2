// Without ALSA there is nothing of it to quiet.
#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {

QuietAlsa::QuietAlsa() = default;
QuietAlsa::~QuietAlsa() = default;

}  // namespace musiclib
