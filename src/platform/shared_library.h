#pragma once
// A shared library loaded while the program runs, as the synthesizer loads
// FluidSynth when it first opens. One implementation file a platform, chosen
// by CMake.

#include <optional>
#include <string>

namespace musiclib::platform {

// Loaded for the rest of the process, never unloaded: what a library starts
// (threads, handlers it sets in the libraries beneath it) can outlive any
// point at which it could be unloaded safely.
class SharedLibrary {
public:
    // Loads the library the system's loader finds by `name` (a file name,
    // looked for where the loader looks, or a path), and those it needs.
    // Empty, with `whyNot` the system's reason, when it cannot be loaded.
    static std::optional<SharedLibrary> load(const std::string& name, std::string& whyNot);

    // The address of `symbol` in the library, or, on systems where a library
    // has the scope of those it brought in (POSIX), in one of them. Null,
    // with `whyNot`, when none has it.
    void* symbol(const char* symbol, std::string& whyNot) const;

private:
    explicit SharedLibrary(void* handle) : handle(handle) {}
    void* handle;
};

}  // namespace musiclib::platform
