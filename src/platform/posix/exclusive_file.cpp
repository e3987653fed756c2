// Exclusive files on POSIX systems: an advisory flock on the file itself.
// flock belongs to the open file, not the process, so a second open of the
// same file within one process is refused as well as one from another.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

namespace musiclib::platform {
namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::open(const std::filesystem::path& path, bool& heldByAnother,
                                                   std::string& whyNot) {
    heldByAnother = false;
    // Close-on-exec: a program started later must not keep the lock alive.
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        whyNot = systemReason(errno);
        return nullptr;
    }
    // A program started with standard output or error closed (cron, `2>&-`)
    // would get the recording as descriptor 1 or 2, and its own lines, and
    // the library's messages, would be written into the file.
    if (descriptor <= STDERR_FILENO) {
        const int above = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(descriptor);
        if (above < 0) {
            whyNot = systemReason(error);
            return nullptr;
        }
        descriptor = above;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        heldByAnother = error == EWOULDBLOCK;
        whyNot = systemReason(error);
        return nullptr;
    }
    return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(descriptor));
}

ExclusiveFile::~ExclusiveFile() { ::close(static_cast<int>(handle)); }

bool ExclusiveFile::writeAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, std::string& whyNot) {
    while (size > 0) {
        const ssize_t written = ::pwrite(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            whyNot = systemReason(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool ExclusiveFile::truncate(std::uint64_t size, std::string& whyNot) {
    while (::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) continue;
        whyNot = systemReason(errno);
        return false;
    }
    return true;
}

}  // namespace musiclib::platform

namespace musiclib::platform {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace musiclib::platform
