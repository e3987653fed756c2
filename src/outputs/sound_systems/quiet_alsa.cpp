// ALSA's handler for one thread: used only while the process-wide handler is
// ALSA's default, which is what prints, and it returns the one it replaces.
// Some versions of alsa/error.h declare snd_lib_error_set_local outside their
// extern "C" block, which would make C++ look for a mangled name.
extern "C" {
#include <alsa/asoundlib.h>
}

#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {
namespace {

void dropMessage(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

QuietAlsa::QuietAlsa() : previous(reinterpret_cast<void (*)()>(snd_lib_error_set_local(dropMessage))) {}

QuietAlsa::~QuietAlsa() { snd_lib_error_set_local(reinterpret_cast<snd_local_error_handler_t>(previous)); }

}  // namespace musiclib
