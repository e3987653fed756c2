#include "file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace bgm {
namespace {

std::string systemReason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

std::string cannotWrite(const std::string& named, const std::string& reason) {
    return "cannot write \"" + named + "\" (" + reason + ")";
}

// Where a name that names no file yet leads: through any symbolic links to
// the path where the file is to be made, as a shell's > makes it.
std::filesystem::path whereLinksLead(std::filesystem::path path, std::error_code& error) {
    for (int hop = 0; hop < 40; ++hop) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            error.clear();
            return path;
        }
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

}  // namespace

std::optional<FileReplacement> FileReplacement::begin(const std::filesystem::path& destination, std::string& whyNot) {
    FileReplacement replacement;
    replacement.named = destination.string();
    std::filesystem::path folder;
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(destination, error);
    if (found.type() == std::filesystem::file_type::not_found) {
        replacement.destination = whereLinksLead(destination, error);
        folder = replacement.destination.parent_path();
    } else if (error) {
        whyNot = cannotWrite(replacement.named, error.message());
        return std::nullopt;
    } else if (found.type() == std::filesystem::file_type::directory) {
        whyNot = "\"" + replacement.named + "\" is a folder";
        return std::nullopt;
    } else if (found.type() == std::filesystem::file_type::regular) {
        replacement.destination = std::filesystem::canonical(destination, error);
        // Opened for writing, not emptied: refused where cp would be refused.
        errno = 0;
        if (error || !std::fstream(replacement.destination, std::ios::in | std::ios::out | std::ios::binary)) {
            whyNot = cannotWrite(replacement.named, error ? error.message() : systemReason());
            return std::nullopt;
        }
        replacement.keptPermissions = found.permissions();
        // A rename would give this name a file of its own and leave the
        // other names with the old content.
        if (std::filesystem::hard_link_count(replacement.destination, error) > 1) {
            replacement.placing_ = Placing::copyInto;
        }
        folder = replacement.destination.parent_path();
    } else {
        // A FIFO, a terminal, a pipe: written as named, which opening follows
        // (/dev/stdout's link to a pipe too).
        replacement.destination = destination;
        replacement.placing_ = Placing::copyInto;
        folder = std::filesystem::temp_directory_path(error);
    }
    if (error) {
        whyNot = cannotWrite(replacement.named, error.message());
        return std::nullopt;
    }
    // Hidden, beside the destination, so that the move is a rename within
    // one file system; the random part keeps two commands apart.
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path temporary =
            folder / ('.' + replacement.destination.filename().string() + suffix);
        std::error_code ignored;
        if (std::filesystem::exists(temporary, ignored)) continue;
        errno = 0;
        if (!std::ofstream(temporary, std::ios::binary)) {
            whyNot = cannotWrite(replacement.named, systemReason());
            return std::nullopt;
        }
        replacement.temporary_ = temporary;
        // While it is written, no one reads it whom the older file kept out.
        if (replacement.keptPermissions) {
            using std::filesystem::perms;
            std::filesystem::permissions(temporary, *replacement.keptPermissions | perms::owner_read | perms::owner_write,
                                         ignored);
        }
        return replacement;
    }
    whyNot = "cannot find a free temporary name beside \"" + replacement.named + "\"";
    return std::nullopt;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : named(std::move(other.named)),
      destination(std::move(other.destination)),
      temporary_(std::move(other.temporary_)),
      placing_(other.placing_),
      keptPermissions(other.keptPermissions),
      committed(other.committed) {
    other.committed = true;  // the moved-from object removes nothing
}

FileReplacement::~FileReplacement() {
    if (committed) return;
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

bool FileReplacement::commit(std::string& whyNot) {
    std::error_code error;
    if (placing_ == Placing::rename) {
        // Set again here: writing the file may have made it afresh (Ogg's comments do).
        if (keptPermissions) std::filesystem::permissions(temporary_, *keptPermissions, error);
        if (!error) std::filesystem::rename(temporary_, destination, error);
        if (error) {
            whyNot = cannotWrite(named, error.message());
            return false;
        }
        committed = true;
        return true;
    }
    {
        errno = 0;
        std::ifstream in(temporary_, std::ios::binary);
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        char buffer[1 << 16];
        while (in && out) {
            in.read(buffer, sizeof buffer);
            out.write(buffer, in.gcount());
        }
        out.close();
        if (!out || !in.eof()) {
            whyNot = cannotWrite(named, systemReason());
            return false;
        }
    }
    std::filesystem::remove(temporary_, error);
    committed = true;
    return true;
}

}  // namespace bgm
