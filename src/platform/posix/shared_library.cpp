// Shared libraries on POSIX systems: dlopen, each library in a scope of its
// own (RTLD_LOCAL), so that its symbols and those of the libraries it brings
// do not stand in for a program's own. Functions are bound at their first
// call (RTLD_LAZY), as for a linked library: binding all of the sixty-odd
// libraries that FluidSynth brings at once takes longer than loading them.
#include <dlfcn.h>

#include "platform/shared_library.h"

namespace musiclib::platform {
namespace {

// dlerror's text, without the name it begins with when that is what was asked.
std::string systemReason(const std::string& name) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "no reason given";
    if (!name.empty() && reason.starts_with(name + ": ")) reason.erase(0, name.size() + 2);
    return reason;
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& whyNot) {
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        whyNot = systemReason(name);
        return std::nullopt;
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* symbol, std::string& whyNot) const {
    dlerror();  // a null symbol is told from a missing one by dlerror alone
    void* address = dlsym(handle, symbol);
    if (address == nullptr) whyNot = systemReason("");
    return address;
}

}  // namespace musiclib::platform
