/*
 * Maps a file extension to a format, then writes stereo float frames through libsndfile in that
 * format. open sets up SF_INFO, opens the file and, for WAV, stores the loop in the instrument
 * chunk before any audio; write hands frames straight to libsndfile; close shuts the handle and,
 * for FLAC and Ogg, reopens the finished file to add LOOPSTART and LOOPLENGTH comments. Open keeps
 * the handle with the path, format and loop that close needs afterwards, so calls go open, writes,
 * then one close.
 */
#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "vorbis_comments.h"

namespace bgm {

struct SoundFileWriter::Open {
    std::filesystem::path path;
    SoundFormat format;
    std::optional<LoopPoints> loop;
    SNDFILE* handle = nullptr;
};

std::optional<SoundFormat> soundFormatFor(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Lowered so ".WAV" matches too; the unsigned char parameter keeps tolower defined for bytes
    // above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav") return SoundFormat::wav;
    if (extension == ".flac") return SoundFormat::flac;
    if (extension == ".ogg") return SoundFormat::ogg;
    return std::nullopt;
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<Open> file) : file(std::move(file)) {}

SoundFileWriter::~SoundFileWriter() {
    // close leaves the handle null, so this only closes a file that close never reached, such as
    // after a failed write.
    if (file && file->handle != nullptr) sf_close(file->handle);
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::open(const std::filesystem::path& path, SoundFormat format,
                                                       int sampleRate, std::optional<LoopPoints> loop,
                                                       std::string& whyNot) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    switch (format) {
        case SoundFormat::wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
        case SoundFormat::flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
        case SoundFormat::ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    auto file = std::make_unique<Open>();
    file->path = path;
    file->format = format;
    file->loop = loop;
    file->handle = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (file->handle == nullptr) {
        // With no handle to ask, sf_strerror(nullptr) reports why the last sf_open failed.
        whyNot = sf_strerror(nullptr);
        return nullptr;
    }
    // Past full scale a sample is held there, not wrapped round to the other end.
    sf_command(file->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (loop && format == SoundFormat::wav) {
        // The smpl chunk sits before the audio, so it is set before any is written.
        SF_INSTRUMENT instrument{};
        instrument.gain = 1;
        instrument.basenote = 60;
        instrument.velocity_hi = 127;
        instrument.key_hi = 127;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        // Loop points are frames, and the end is start plus length: start 44100 and length 88200
        // give end 132300.
        instrument.loops[0].start = static_cast<unsigned>(loop->start);
        instrument.loops[0].end = static_cast<unsigned>(loop->start + loop->length);
        instrument.loops[0].count = 0;  // for ever
        if (sf_command(file->handle, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) {
            whyNot = "cannot write the loop points into the WAV file";
            return nullptr;
        }
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(file)));
}

bool SoundFileWriter::write(const float* frames, std::int64_t count, std::string& whyNot) {
    if (sf_writef_float(file->handle, frames, count) != count) {
        whyNot = sf_strerror(file->handle);
        return false;
    }
    return true;
}

bool SoundFileWriter::close(std::string& whyNot) {
    // The handle is nulled before it is closed, so the destructor never closes it a second time,
    // even when closing fails.
    const int closed = sf_close(std::exchange(file->handle, nullptr));
    if (closed != 0) {
        whyNot = sf_error_number(closed);
        return false;
    }
    // WAV already holds its loop in the smpl chunk, and with no loop there is nothing to add.
    if (!file->loop || file->format == SoundFormat::wav) return true;
    const std::vector<VorbisComment> comments = {
        {"LOOPSTART", std::to_string(file->loop->start)},
        {"LOOPLENGTH", std::to_string(file->loop->length)},
    };
    // The comments go into the file on disk after libsndfile has finished it.
    return file->format == SoundFormat::ogg ? addOggVorbisComments(file->path, comments, whyNot)
                                            : addFlacComments(file->path, comments, whyNot);
}

}  // namespace bgm
