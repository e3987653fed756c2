// Without JACK there is nothing of it to quiet.
#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {

QuietJack::QuietJack() = default;
QuietJack::~QuietJack() = default;

}  // namespace musiclib
