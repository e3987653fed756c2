// Where FluidSynth's GLib is not looked up (Windows), nothing of it is quieted.
#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {

QuietGLib::QuietGLib(SymbolLookup) {}
QuietGLib::~QuietGLib() = default;

}  // namespace musiclib
