#pragma once
// What the core needs from the operating system beyond the clock, one
// implementation file a platform, chosen by CMake.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace musiclib::platform {

// Held by a thread for as long as it plays voices: asks for a raised
// priority and the finest timer the system gives (timer slack on Linux, the
// timer resolution on Windows without high-resolution timers), silently
// keeping what it refuses, and gives back at its end what it raised.
class VoiceThreadTiming {
public:
    VoiceThreadTiming();
    ~VoiceThreadTiming();
    VoiceThreadTiming(const VoiceThreadTiming&) = delete;
    VoiceThreadTiming& operator=(const VoiceThreadTiming&) = delete;

private:
    // What was there before; each platform keeps what it changed.
    int previousPolicy = 0;
    int previousPriority = 0;
    unsigned long previousTimerSlack = 0;
    bool changedScheduling = false;
    bool changedTimerSlack = false;
    bool changedTimerResolution = false;
};

// A file that one writer at a time may hold open: while it is held, opening
// it again, from this process or another, is refused. Readers may read it.
// Written at given offsets, so that it can be changed in place.
class ExclusiveFile {
public:
    // Opens `path` for writing, creating it when missing and keeping what it
    // holds. Null on failure, with `whyNot` set to the system's reason and
    // `heldByAnother` true when the cause is another holder.
    static std::unique_ptr<ExclusiveFile> open(const std::filesystem::path& path, bool& heldByAnother,
                                               std::string& whyNot);
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Each returns false on failure, with `whyNot` set to the system's reason.
    bool writeAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, std::string& whyNot);
    bool truncate(std::uint64_t size, std::string& whyNot);

private:
    explicit ExclusiveFile(std::intptr_t handle) : handle(handle) {}
    std::intptr_t handle;  // a descriptor or a HANDLE
};

// This process's number: a child made by fork inherits the parent's memory,
// not its recordings, and must not take them for its own.
std::uint64_t currentProcessId();

}  // namespace musiclib::platform
