// Shared libraries on Windows: LoadLibraryW, which resolves every import of
// a DLL as it loads it; GetProcAddress finds only the DLL's own exports.
#include <windows.h>

#include "platform/shared_library.h"

namespace musiclib::platform {
namespace {

std::string systemReason(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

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
