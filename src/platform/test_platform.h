#pragma once
// What the tests (and the benchmarks) need of the operating system, one
// implementation file a platform, chosen by CMake.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// The environment variable `name` set to `value`, or removed.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// CPU time this process has used, user and system, in seconds.
double processCpuSeconds();

// The threads this process has now, this one among them.
std::size_t threadCount();

// The shared libraries this process has loaded now, each by its path (or the
// name the system gives it), the program itself left out.
std::vector<std::string> loadedSharedLibraries();

// Standard error, descriptor 2, written to the file at `path` (created or
// emptied) until restoreStandardError is given what this returns.
int divertStandardError(const std::string& path);
void restoreStandardError(int saved);

// Every later write through what this process holds open on the file at
// `path` fails (as on a full disk where the system can say so). False when
// it cannot be done.
bool failWritesTo(const std::string& path);

// Paths in `folder` where the system refuses to create a file, with words
// its reason holds: one in a missing folder, and what else it refuses here.
struct RefusedPath {
    std::string path;
    std::string reason;
};
std::vector<RefusedPath> pathsRefusedIn(const std::filesystem::path& folder);

}  // namespace test
