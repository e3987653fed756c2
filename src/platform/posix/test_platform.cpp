// The tests' system needs on Linux and other POSIX systems.
#include "test_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace test {

void setEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time summed, microseconds as fractions: 1 s 250000 µs user plus 0 s 500000
    // µs system gives 1.75.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t threadCount() {
    std::size_t count = 0;
    // The kernel lists one entry per thread under /proc/self/task, besides . and ..; where it
    // cannot be opened the count is 0.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(tasks);
    }
    return count;
}

std::vector<std::string> loadedSharedLibraries() {
    std::vector<std::string> libraries;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // The program itself is the one with no name.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            }
            return 0;
        },
        &libraries);
    return libraries;
}

int divertStandardError(const std::string& path) {
    // Flushed first, so text already buffered goes to the old standard error rather than the file.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    // Descriptor 2 now holds the file open, so this second descriptor is not needed.
    close(file);
    return saved;
}

void restoreStandardError(int saved) {
    // Flushed before switching back, so what was written while diverted lands in the file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

bool failWritesTo(const std::string& path) {
    // Each descriptor open on the file becomes /dev/full, which refuses
    // every write with ENOSPC.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return false;
    bool found = false;
    std::error_code error;
    // Each entry is a link named by a descriptor number and pointing at the file open on it; an
    // unreadable directory gives no entries, so false.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
            // The descriptor keeps its number, so every holder of it now writes to /dev/full.
            dup2(full, std::stoi(entry.path().filename().string()));
            found = true;
        }
    }
    close(full);
    return found;
}

std::vector<RefusedPath> pathsRefusedIn(const std::filesystem::path& folder) {
    std::vector<RefusedPath> refused = {{(folder / "missing/out.mid").string(), "No such file or directory"}};
    // Root passes permission checks, so the locked folder refuses only other users.
    if (geteuid() != 0) {
        const std::filesystem::path locked = folder / "locked";
        std::filesystem::create_directory(locked);
        // No write permission on the folder, so creating a file in it fails.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        refused.push_back({(locked / "out.mid").string(), "Permission denied"});
    } else if (std::filesystem::exists("/sys/kernel")) {
        refused.push_back({"/sys/out.mid", "Permission denied"});  // not even root may create files there
    }
    return refused;
}

}  // namespace test
