// Exclusive files on Windows: the file is opened sharing reading only, so
// another attempt to open it for writing, in any process, fails with a
// sharing violation while it is held.
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/system_reason.h"

namespace musiclib::platform {
namespace {

// The handle is kept as an integer; this turns it back.
HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::open(const std::filesystem::path& path, bool& heldByAnother,
                                                   std::string& whyNot) {
    // Cleared first, so it is true only after a sharing violation.
    heldByAnother = false;
    // OPEN_ALWAYS creates the file when missing and opens an existing one without emptying it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        heldByAnother = error == ERROR_SHARING_VIOLATION;
        whyNot = systemReason(error);
        return nullptr;
    }
    return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(reinterpret_cast<std::intptr_t>(file)));
}

// Closing the handle lets others open the file for writing again.
ExclusiveFile::~ExclusiveFile() { CloseHandle(asHandle(handle)); }

bool ExclusiveFile::writeAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, std::string& whyNot) {
    // One WriteFile call takes at most 1 GiB (0x40000000) here, its count being a DWORD, and a
    // short write leaves the rest for the next pass: 3 GiB takes three calls.
    while (size > 0) {
        OVERLAPPED at{};
        // The 64-bit offset is split into two halves: 0x100000010 gives OffsetHigh 1 and Offset
        // 0x10.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(asHandle(handle), bytes, chunk, &written, &at)) {
            whyNot = systemReason(GetLastError());
            return false;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool ExclusiveFile::truncate(std::uint64_t size, std::string& whyNot) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // The file pointer is moved to `size`, then SetEndOfFile cuts or extends the file there.
    if (!SetFilePointerEx(asHandle(handle), end, nullptr, FILE_BEGIN) || !SetEndOfFile(asHandle(handle))) {
        whyNot = systemReason(GetLastError());
        return false;
    }
    return true;
}

}  // namespace musiclib::platform

namespace musiclib::platform {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace musiclib::platform
