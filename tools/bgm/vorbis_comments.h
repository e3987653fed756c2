#pragma once
// Comments (NAME=value) added to a written Ogg Vorbis or FLAC file, for what
// libsndfile has no name for, such as the loop points LOOPSTART and
// LOOPLENGTH that game engines read.

#include <filesystem>
#include <string>
#include <vector>

namespace bgm {

struct VorbisComment {
    std::string name;
    std::string value;
};

// Rewrites the file's comment header; the audio pages are copied as they
// are, renumbered when the new header takes a different number of pages.
bool addOggVorbisComments(const std::filesystem::path& path, const std::vector<VorbisComment>& comments,
                          std::string& whyNot);

// Adds the comments to the file's VORBIS_COMMENT block, making one if needed.
bool addFlacComments(const std::filesystem::path& path, const std::vector<VorbisComment>& comments,
                     std::string& whyNot);

}  // namespace bgm
