/*
 * Loads FluidSynth's shared library on first demand and resolves every function named by
 * MUSIC_FLUIDSYNTH_FUNCTIONS. The result is kept for the rest of the process, and every call
 * shares it under loadingLock. symbolBesideFluidSynth looks other names up in that same library,
 * once it is loaded. A name from askForFluidSynthLibrary only changes what is loaded if it comes
 * before the first successful load.
 */
#include "outputs/synth/fluidsynth_library.h"

#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace musiclib {
namespace {

struct LoadedFluidSynth {
    platform::SharedLibrary library;
    FluidSynthFunctions functions;
};

std::mutex loadingLock;
std::optional<LoadedFluidSynth> loaded;  // guarded by loadingLock, as is the name below; never emptied
std::string nameAskedByTests;            // empty: the one built against

// The caller must hold loadingLock.
std::string libraryNameLocked() { return nameAskedByTests.empty() ? MUSIC_FLUIDSYNTH_LIBRARY : nameAskedByTests; }

// The address of `symbol`, or null with `whyNot` saying which is missing.
void* find(const platform::SharedLibrary& library, const std::string& name, const char* symbol, std::string& whyNot) {
    std::string reason;
    void* address = library.symbol(symbol, reason);
    if (address == nullptr) {
        whyNot = "FluidSynth's library " + name + " has no " + symbol + ", which the synthesizer needs (" + reason + ")";
    }
    return address;
}

std::optional<FluidSynthFunctions> functionsIn(const platform::SharedLibrary& library, const std::string& name,
                                                std::string& whyNot) {
    FluidSynthFunctions functions;
// Per function, the name is stringized, the address is cast to the member's type, and the lookup
// stops at the first missing one, so whyNot names that one.
#define MUSIC_FLUIDSYNTH_FIND(function)                                                                        \
    functions.function = reinterpret_cast<decltype(functions.function)>(find(library, name, #function, whyNot)); \
    if (functions.function == nullptr) return std::nullopt;
    MUSIC_FLUIDSYNTH_FUNCTIONS(MUSIC_FLUIDSYNTH_FIND)
#undef MUSIC_FLUIDSYNTH_FIND
    return functions;
}

}  // namespace

const FluidSynthFunctions* loadFluidSynth(std::string& whyNot) {
    std::lock_guard<std::mutex> guard(loadingLock);
    // Returning the cached table means that the pointers callers hold stay valid, because loaded
    // is never emptied.
    if (loaded) return &loaded->functions;
    const std::string name = libraryNameLocked();
    std::string reason;
    const std::optional<platform::SharedLibrary> library = platform::SharedLibrary::load(name, reason);
    if (!library) {
        whyNot = "cannot load FluidSynth's library " + name + " (" + reason + ")";
        return nullptr;
    }
    const std::optional<FluidSynthFunctions> functions = functionsIn(*library, name, whyNot);
    // A failure caches nothing, so the next call tries to load again.
    if (!functions) return nullptr;
    loaded = LoadedFluidSynth{*library, *functions};
    return &loaded->functions;
}

void* symbolBesideFluidSynth(const char* symbol) {
    std::lock_guard<std::mutex> guard(loadingLock);
    std::string ignored;
    // Null before a successful load, so lookups made earlier find nothing.
    return loaded ? loaded->library.symbol(symbol, ignored) : nullptr;
}

std::string fluidSynthLibraryName() {
    std::lock_guard<std::mutex> guard(loadingLock);
    // After a load, this reports a name asked since then, not necessarily the library in use.
    return libraryNameLocked();
}

void askForFluidSynthLibrary(std::string name) {
    std::lock_guard<std::mutex> guard(loadingLock);
    nameAskedByTests = std::move(name);
}

}  // namespace musiclib
