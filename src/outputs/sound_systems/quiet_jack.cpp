// JACK has no call that returns its current handlers, but JACK 1 and 2 keep
// them in variables that are looked up by name: a libjack without them (as
// PipeWire's has been) cannot then stop the program from loading, and gets
// its defaults back.
#include <dlfcn.h>
#include <jack/jack.h>

#include <mutex>

#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {
namespace {

using JackHandler = void (*)(const char*);

void dropMessage(const char*) {}

JackHandler currentHandler(const char* variable) {
    auto* slot = reinterpret_cast<JackHandler*>(dlsym(RTLD_DEFAULT, variable));
    return slot != nullptr ? *slot : nullptr;  // null gives JACK's default back
}

std::mutex lock;
int holders = 0;  // guarded by lock, as are the two below
JackHandler previousError = nullptr;
JackHandler previousInfo = nullptr;

}  // namespace

QuietJack::QuietJack() {
    std::lock_guard<std::mutex> guard(lock);
    if (holders++ > 0) return;
    previousError = currentHandler("jack_error_callback");
    previousInfo = currentHandler("jack_info_callback");
    jack_set_error_function(dropMessage);
    jack_set_info_function(dropMessage);
}

QuietJack::~QuietJack() {
    std::lock_guard<std::mutex> guard(lock);
    if (--holders > 0) return;
    jack_set_error_function(previousError);
    jack_set_info_function(previousInfo);
}

}  // namespace musiclib
