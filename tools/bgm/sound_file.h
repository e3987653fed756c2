#pragma once
// Rendered audio written through libsndfile in the format that the file's
// name asks for, with loop points where the format has a place for them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bgm {

enum class SoundFormat { wav, flac, ogg };

// The format a file name's extension names (.wav, .flac, .ogg, in any case).
std::optional<SoundFormat> soundFormatFor(const std::filesystem::path& path);

// A loop over frames [start, start + length).
struct LoopPoints {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

class SoundFileWriter {
public:
    // Stereo at `sampleRate`, 16-bit for WAV and FLAC, Vorbis in Ogg. The loop
    // goes into a WAV file's smpl chunk and into FLAC's and Ogg's comments
    // LOOPSTART and LOOPLENGTH, counted in frames, as game engines read them.
    static std::unique_ptr<SoundFileWriter> open(const std::filesystem::path& path, SoundFormat format,
                                                 int sampleRate, std::optional<LoopPoints> loop,
                                                 std::string& whyNot);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Interleaved stereo frames; samples past full scale are clipped.
    bool write(const float* frames, std::int64_t count, std::string& whyNot);
    // Finishes the file; false, with `whyNot`, when it is not whole.
    bool close(std::string& whyNot);

private:
    struct Open;
    explicit SoundFileWriter(std::unique_ptr<Open> file);
    std::unique_ptr<Open> file;
};

}  // namespace bgm
