#pragma once
// A file written beside its destination and moved into its place only once
// it is whole, so that a failed or interrupted command leaves whatever was
// there before, and never half a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bgm {

class FileReplacement {
public:
    // Null, with `whyNot` set, when the destination is a folder or its folder
    // does not take a new file; the empty temporary file exists otherwise.
    static std::optional<FileReplacement> begin(const std::filesystem::path& destination, std::string& whyNot);
    ~FileReplacement();  // removes the temporary file unless it was committed
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where to write meanwhile.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Puts the temporary file in the destination's place.
    bool commit(std::string& whyNot);

private:
    FileReplacement(std::filesystem::path destination, std::filesystem::path temporary)
        : destination(std::move(destination)), temporary_(std::move(temporary)) {}
    std::filesystem::path destination;
    std::filesystem::path temporary_;
    bool committed = false;
};

// Writes `bytes` to `destination` through a FileReplacement.
bool replaceFileWith(const std::filesystem::path& destination, const std::vector<std::uint8_t>& bytes, std::string& whyNot);

}  // namespace bgm
