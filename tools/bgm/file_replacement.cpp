#include "file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace bgm {
namespace {

std::string systemReason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

}  // namespace

std::optional<FileReplacement> FileReplacement::begin(const std::filesystem::path& destination, std::string& whyNot) {
    std::error_code ignored;
    if (std::filesystem::is_directory(destination, ignored)) {
        whyNot = "\"" + destination.string() + "\" is a folder";
        return std::nullopt;
    }
    // Hidden, beside the destination, so that the move is a rename within
    // one file system; the random part keeps two commands apart.
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path temporary =
            destination.parent_path() / ("." + destination.filename().string() + suffix);
        if (std::filesystem::exists(temporary, ignored)) continue;
        errno = 0;
        if (!std::ofstream(temporary, std::ios::binary)) {
            whyNot = "cannot write \"" + destination.string() + "\" (" + systemReason() + ")";
            return std::nullopt;
        }
        return FileReplacement(destination, temporary);
    }
    whyNot = "cannot find a free temporary name beside \"" + destination.string() + "\"";
    return std::nullopt;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : destination(std::move(other.destination)), temporary_(std::move(other.temporary_)), committed(other.committed) {
    other.committed = true;  // the moved-from object removes nothing
}

FileReplacement::~FileReplacement() {
    if (committed) return;
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

bool FileReplacement::commit(std::string& whyNot) {
    std::error_code error;
    std::filesystem::rename(temporary_, destination, error);
    if (error) {
        whyNot = "cannot write \"" + destination.string() + "\" (" + error.message() + ")";
        return false;
    }
    committed = true;
    return true;
}

bool replaceFileWith(const std::filesystem::path& destination, const std::vector<std::uint8_t>& bytes, std::string& whyNot) {
    std::optional<FileReplacement> replacement = FileReplacement::begin(destination, whyNot);
    if (!replacement) return false;
    {
        errno = 0;
        std::ofstream out(replacement->temporary(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            whyNot = "cannot write \"" + destination.string() + "\" (" + systemReason() + ")";
            return false;
        }
    }
    return replacement->commit(whyNot);
}

}  // namespace bgm
