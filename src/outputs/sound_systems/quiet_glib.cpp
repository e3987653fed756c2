// GLib is FluidSynth's: its functions are looked up by name where FluidSynth
// was loaded, so that the library needs no GLib of its own, and a FluidSynth
// without GLib has nothing to quiet. A damaged SoundFont makes libinstpatch,
// which FluidSynth asks after its own loader, log assertions; the library
// says the failure itself.
#include <array>
#include <mutex>

#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {
namespace {

using LogFunction = void (*)(const char* domain, int level, const char* message, void* data);
using SetHandler = unsigned (*)(const char* domain, int levels, LogFunction function, void* data);
using RemoveHandler = void (*)(const char* domain, unsigned id);

constexpr int kEveryLevelAndFlag = -1;  // G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION
// No domain (libinstpatch's), and those of GLib and GObject beneath it.
constexpr std::array<const char*, 4> kDomains = {nullptr, "GLib", "GLib-GObject", "libInstPatch"};

thread_local int quietOnThisThread = 0;

std::mutex lock;
int holders = 0;  // guarded by lock, as are the three below
std::array<unsigned, kDomains.size()> handlerIds{};
LogFunction defaultHandler = nullptr;
RemoveHandler removeHandler = nullptr;

template <typename Function>
Function lookUp(QuietGLib::SymbolLookup symbols, const char* name) {
    return reinterpret_cast<Function>(symbols(name));
}

void dropOrPassOn(const char* domain, int level, const char* message, void* data) {
    if (quietOnThisThread > 0) return;
    if (defaultHandler != nullptr) defaultHandler(domain, level, message, data);
}

}  // namespace

QuietGLib::QuietGLib(SymbolLookup symbols) {
    ++quietOnThisThread;
    std::lock_guard<std::mutex> guard(lock);
    if (holders++ > 0) return;
    const auto set = lookUp<SetHandler>(symbols, "g_log_set_handler");
    defaultHandler = lookUp<LogFunction>(symbols, "g_log_default_handler");
    removeHandler = lookUp<RemoveHandler>(symbols, "g_log_remove_handler");
    if (set == nullptr) return;
    for (std::size_t i = 0; i < kDomains.size(); ++i) handlerIds[i] = set(kDomains[i], kEveryLevelAndFlag, dropOrPassOn, nullptr);
}

QuietGLib::~QuietGLib() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (--holders == 0) {
            for (std::size_t i = 0; i < kDomains.size(); ++i) {
                if (handlerIds[i] != 0 && removeHandler != nullptr) removeHandler(kDomains[i], handlerIds[i]);
                handlerIds[i] = 0;
            }
        }
    }
    --quietOnThisThread;
}

}  // namespace musiclib
