// Shared libraries on Windows: LoadLibraryW, which resolves every import of
// a DLL as it loads it; GetProcAddress finds only the DLL's own exports.
#include <windows.h>

#include "platform/shared_library.h"
#include "platform/windows/system_reason.h"

namespace musiclib::platform {
namespace {

// Names are UTF-8, as everywhere in the library.
std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& whyNot) {
    const HMODULE module = LoadLibraryW(wide(name).c_str());
    if (module == nullptr) {
        whyNot = systemReason(GetLastError());
        return std::nullopt;
    }
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* symbol, std::string& whyNot) const {
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), symbol);
    if (address == nullptr) {
        whyNot = systemReason(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

}  // namespace musiclib::platform
