// The tests' system needs on Windows.
#include "test_platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace test {

void setEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable.
void unsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

double processCpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& time) {
        return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e7;  // in units of 100 ns
}

std::size_t threadCount() {
    // The snapshot holds every thread of the system; ours are those whose
    // owner is this process.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return count;
}

std::vector<std::string> loadedSharedLibraries() {
    std::vector<std::string> libraries;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return libraries;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // The first module is the program itself.
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        if (entry.hModule != GetModuleHandle(nullptr)) libraries.push_back(entry.szExePath);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return libraries;
}

int divertStandardError(const std::string& path) {
    std::fflush(stderr);
    const int saved = _dup(2);
    const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    _dup2(file, 2);
    _close(file);
    return saved;
}

void restoreStandardError(int saved) {
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
}

namespace {

bool sameFile(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::uintptr_t value(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

HANDLE openForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The system's words for `error`, as the library gives them.
std::string systemWords(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return std::string(text, length);
}

}  // namespace

bool failWritesTo(const std::string& path) {
    // Windows has no dup2 for handles: each handle on the file is closed and
    // its value taken again at once by a copy of one that may only read, so
    // that every later write through it is refused.
    const HANDLE reader = openForReading(path);
    if (reader == INVALID_HANDLE_VALUE) return false;
    std::vector<HANDLE> writers;
    for (std::uintptr_t number = 4; number < 1 << 16; number += 4) {
        const HANDLE candidate = reinterpret_cast<HANDLE>(number);
        if (candidate != reader && GetFileType(candidate) == FILE_TYPE_DISK && sameFile(candidate, reader)) {
            writers.push_back(candidate);
        }
    }
    bool replacedAll = !writers.empty();
    for (const HANDLE writer : writers) {
        CloseHandle(writer);
        // A new handle takes the lowest free value: those below the writer's
        // are held meanwhile.
        std::vector<HANDLE> below;
        HANDLE copy = nullptr;
        while (DuplicateHandle(GetCurrentProcess(), reader, GetCurrentProcess(), &copy, 0, FALSE,
                               DUPLICATE_SAME_ACCESS) &&
               value(copy) < value(writer) && below.size() < 4096) {
            below.push_back(copy);
            copy = nullptr;
        }
        for (const HANDLE held : below) CloseHandle(held);
        // Taken, the copy now belongs to the writer's owner, who closes it.
        if (copy != writer) {
            if (copy != nullptr) CloseHandle(copy);
            replacedAll = false;
        }
    }
    CloseHandle(reader);
    return replacedAll;
}

std::vector<RefusedPath> pathsRefusedIn(const std::filesystem::path& folder) {
    return {{(folder / "missing" / "out.mid").string(), systemWords(ERROR_PATH_NOT_FOUND)},
            {(folder / "a<b.mid").string(), systemWords(ERROR_INVALID_NAME)}};  // < may not be in a name
}

}  // namespace test
