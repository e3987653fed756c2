#pragma once
// A file made whole in a temporary file, then put at its destination, so that
// a failed or interrupted command leaves whatever was there before, and never
// half a file.
//
// The destination is followed through symbolic links, and the file that they
// name is the one replaced; its permissions stay. A file that this user may
// not write is refused at the start, as cp refuses it. Two kinds of
// destination cannot be replaced by a rename, and are written straight into
// once the whole output is made, which a failure while copying (a full disk)
// can leave cut short: a file with more than one hard link, so that every name
// of it sees the new content, and what is not a regular file (a FIFO, a
// terminal, a pipe as /dev/stdout names it), whose temporary file is made in
// the system's temporary folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bgm {

class FileReplacement {
public:
    // Null, with `whyNot` set, when the destination is a folder, may not be
    // written, or its folder does not take a new file; the empty temporary
    // file exists otherwise.
    static std::optional<FileReplacement> begin(const std::filesystem::path& destination, std::string& whyNot);
    ~FileReplacement();  // removes the temporary file unless it was committed
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where to write meanwhile.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Puts the temporary file's content at the destination.
    bool commit(std::string& whyNot);

    // How the content reaches the destination.
    enum class Placing {
        rename,    // the temporary file takes the destination's name, at once
        copyInto,  // the temporary file is copied into the destination, then removed
    };
    Placing placing() const { return placing_; }

private:
    FileReplacement() = default;
    std::string named;                  // the destination as the user wrote it, for messages
    std::filesystem::path destination;  // the symbolic links followed
    std::filesystem::path temporary_;
    Placing placing_ = Placing::rename;
    std::optional<std::filesystem::perms> keptPermissions;  // the older file's
    bool committed = false;
};

}  // namespace bgm
