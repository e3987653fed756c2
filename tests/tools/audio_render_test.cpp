// bgm render: the notes of a score found in the audio at their samples with
// their pitch, the formats readable, and a seamless loop that is one.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "audio_analysis.h"
#include "audio_render.h"
#include "commands.h"
#include "render_command.h"
#include "standard_error_capture.h"
#include "vorbis_comments.h"
#include "support.h"

namespace {

// After a rest, six notes 400 ms apart: the two voices taking turns, then a
// voice alone.
const char* const kSixNotes = "400\n0 1 0 5 0\n0 0 3 0 1^\n\n6, 2\n";
// The score's tempo in seconds a beat. The leading rest puts note i (counting from 0) at 0.4 × (i
// + 1) s, so the last of the six sounds at 2.4 s.
constexpr double kBeat = 0.4;
// The key each of the six notes should sound, in order, matched within 0.3 of a semitone.
const int kSixKeys[] = {60, 64, 67, 72, 57, 62};
// What onset finding can tell, as for the synthesizer's own render test.
constexpr double kOnsetTolerance = 0.012;
// A note starts at the synthesizer's next 64-frame block, and its attack
// leaves zero for a few samples more.
constexpr std::size_t kLatestStartFrames = 64 + 32;

// A decoded file: info as libsndfile reports it, and frames holding every sample of every channel.
struct Sound {
    SF_INFO info{};
    std::vector<float> frames;  // interleaved
};

// Empty when libsndfile cannot open the file or reads fewer frames than its header promises, so a
// truncated file counts as unreadable.
std::optional<Sound> readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) return std::nullopt;
    // Holds frames times channels floats, since sf_readf_float fills whole frames of interleaved
    // samples.
    sound.frames.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    const sf_count_t got = sf_readf_float(file, sound.frames.data(), sound.info.frames);
    sf_close(file);
    if (got != sound.info.frames) return std::nullopt;
    return sound;
}

audio::Recording monoOf(const Sound& sound) {
    audio::Recording recording;
    recording.sampleRate = sound.info.samplerate;
    for (std::size_t i = 0; i + 1 < sound.frames.size(); i += 2) {
        recording.samples.push_back(0.5f * (sound.frames[i] + sound.frames[i + 1]));
    }
    return recording;
}

// Returns the Vorbis comments of an Ogg file as key to value, split at the first '='. A file that
// cannot be opened gives an empty map, an entry without '=' is skipped, and a repeated key keeps
// its last value.
std::map<std::string, std::string> oggComments(const std::string& path) {
    std::map<std::string, std::string> found;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return found;
    const vorbis_comment* comments = ov_comment(&file, -1);
    for (int i = 0; comments != nullptr && i < comments->comments; ++i) {
        // Each entry is built from its stated length, since it need not end in a zero byte.
        const std::string entry(comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
        const auto equals = entry.find('=');
        if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    ov_clear(&file);
    return found;
}

// The same map for a FLAC file; FLAC__metadata_get_tags hands back its own copy of the comment
// block, which is deleted once read.
std::map<std::string, std::string> flacComments(const std::string& path) {
    std::map<std::string, std::string> found;
    FLAC__StreamMetadata* tags = nullptr;
    if (!FLAC__metadata_get_tags(path.c_str(), &tags)) return found;
    for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& e = tags->data.vorbis_comment.comments[i];
        const std::string entry(reinterpret_cast<const char*>(e.entry), e.length);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FLAC__metadata_object_delete(tags);
    return found;
}

// Each test gets a fresh folder. request always writes the score to score.txt in it and names the
// output within it.
class RenderCommand : public ::testing::Test {
protected:
    test::TempDir dir;
    bgm::RenderRequest request(const std::string& score, const std::string& output) {
        bgm::RenderRequest r;
        r.score = dir.write("score.txt", score);
        r.output = dir.file(output);
        return r;
    }
    // Counts the folder's entries, so a test can see that a failed render left only the score.
    std::size_t filesInDir() {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

TEST_F(RenderCommand, TheNotesSoundAtTheirSamplesWithTheirPitch) {
    // Both rates run the same checks, since the note times must hold in samples whatever the rate.
    for (const int rate : {44100, 22050}) {
        // Built in a lambda so that r stays const once the rate is set.
        const bgm::RenderRequest r = [&] {
            bgm::RenderRequest made = request(kSixNotes, "out.wav");
            made.sampleRate = rate;
            return made;
        }();
        ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
        const std::optional<Sound> sound = readSound(r.output);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->info.samplerate, rate);
        EXPECT_EQ(sound->info.channels, 2);
        EXPECT_EQ(sound->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const audio::Recording recording = monoOf(*sound);
        // The first note to the sample: silence until its frame.
        const auto firstSound = static_cast<std::size_t>(
            std::find_if(recording.samples.begin(), recording.samples.end(), [](float x) { return x != 0; }) -
            recording.samples.begin());
        // At 44100 Hz the first note is due at frame 17640, and its first non-zero sample may come
        // up to 96 frames later, by 17736; at 22050 Hz the window is 8820 to 8916. If every sample
        // is zero, firstSound equals the sample count and fails the upper bound.
        const auto firstNote = static_cast<std::size_t>(kBeat * rate);
        EXPECT_GE(firstSound, firstNote) << rate;
        EXPECT_LE(firstSound, firstNote + kLatestStartFrames) << rate;
        // Onsets are in seconds. Exactly six must be found, one for each note, and each note's
        // pitch is measured at its onset.
        const std::vector<double> onsets = audio::findOnsets(recording);
        ASSERT_EQ(onsets.size(), 6u) << rate;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(onsets[i], kBeat * static_cast<double>(i + 1), kOnsetTolerance) << "onset " << i << " at " << rate;
            EXPECT_NEAR(audio::keyOfFrequency(audio::pitchAt(recording, onsets[i])), kSixKeys[i], 0.3)
                << "note " << i << " at " << rate;
        }
        // At the demonstration's volume, clearly heard and not clipped.
        EXPECT_GT(audio::peakDbfs(recording), -20.0);
        EXPECT_LT(audio::peakDbfs(recording), -3.0);
    }
}

TEST_F(RenderCommand, TheLastNotesDieAwayBeforeTheFileEnds) {
    const bgm::RenderRequest r = request("250\n1 0 5,\n", "out.wav");  // 0.75 s a pass
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    const std::optional<Sound> sound = readSound(r.output);
    ASSERT_TRUE(sound);
    // The length in seconds from frame count and rate: at 44100 Hz, 3.75 s is 165375 frames.
    const double seconds = static_cast<double>(sound->info.frames) / sound->info.samplerate;
    EXPECT_GT(seconds, 0.75 + 3);
    EXPECT_LE(seconds, 0.75 + bgm::kLongestRingSeconds);
    // What is cut off at the end is below what 16 bits hold.
    float lastPeak = 0;
    // The last 8192 interleaved samples are the last 4096 stereo frames. Their peak must stay
    // under four steps of 1/32768.
    for (std::size_t i = sound->frames.size() - 2 * 4096; i < sound->frames.size(); ++i) {
        lastPeak = std::max(lastPeak, std::fabs(sound->frames[i]));
    }
    EXPECT_LT(lastPeak, 4.0f / 32768);
}

TEST_F(RenderCommand, LoopsFollowOneAnother) {
    // Three passes of three notes 300 ms apart with no rest before them, so the nine onsets fall
    // at 0, 0.3, … 2.4 s, each pass right after the last.
    bgm::RenderRequest r = request("300\n1 2 3\n", "out.wav");
    r.loops = 3;
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    const audio::Recording recording = monoOf(*readSound(r.output));
    const std::vector<double> onsets = audio::findOnsets(recording);
    ASSERT_EQ(onsets.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(onsets[i], 0.3 * static_cast<double>(i), kOnsetTolerance) << i;
}

TEST_F(RenderCommand, FlacHoldsTheWavsSamplesAndOggTheSameNotes) {
    // The WAV is rendered once as the reference. If it cannot be read, an empty Sound makes the
    // comparisons below fail.
    const Sound wav = [&] {
        const bgm::RenderRequest r = request(kSixNotes, "out.wav");
        EXPECT_EQ(bgm::renderScore(r), bgm::kSuccess);
        return readSound(r.output).value_or(Sound{});
    }();
    // Upper- and mixed-case names check that the extension picks the format whatever its case.
    for (const char* name : {"out.flac", "OUT.FLAC", "out.ogg", "Out.Ogg"}) {
        const bgm::RenderRequest r = request(kSixNotes, name);
        ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess) << name;
        const std::optional<Sound> sound = readSound(r.output);
        ASSERT_TRUE(sound) << name << " does not read back whole";
        EXPECT_EQ(sound->info.frames, wav.info.frames) << name;
        // name[4] is the first letter after "out." in each name, so 'f' or 'F' marks FLAC.
        const bool flac = std::tolower(name[4]) == 'f';
        EXPECT_EQ(sound->info.format & SF_FORMAT_TYPEMASK, flac ? SF_FORMAT_FLAC : SF_FORMAT_OGG) << name;
        // FLAC is lossless, so its samples are compared one by one with the WAV's, within one
        // 16-bit step. Ogg Vorbis is lossy, so it is checked by onsets and pitch instead.
        if (flac) {
            // libsndfile rounds floats to 16 bits a little differently for FLAC.
            float difference = 0;
            for (std::size_t i = 0; i < sound->frames.size() && i < wav.frames.size(); ++i) {
                difference = std::max(difference, std::fabs(sound->frames[i] - wav.frames[i]));
            }
            EXPECT_LE(difference, 1.0f / 32768) << name;
            continue;
        }
        const audio::Recording recording = monoOf(*sound);
        const std::vector<double> onsets = audio::findOnsets(recording);
        ASSERT_EQ(onsets.size(), 6u) << name;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(onsets[i], kBeat * static_cast<double>(i + 1), kOnsetTolerance) << name << " onset " << i;
            EXPECT_NEAR(audio::keyOfFrequency(audio::pitchAt(recording, onsets[i])), kSixKeys[i], 0.3) << name;
        }
    }
}

// A pass that starts with a rest and ends on a note: looped, its start rings
// with the notes of the pass before.
const char* const kRingsAcrossTheLoop = "300\n0 0 1 3 5-\n";
// The pass length a seamless render should come to: 1.8 s is 79380 frames at 44100 Hz, and the
// render may differ by up to half a 64-frame block.
constexpr double kRingsAcrossTheLoopSeconds = 1.8;

TEST_F(RenderCommand, ASeamlessFileIsWholePassesThatSoundAlikeToTheSample) {
    bgm::RenderRequest r = request(kRingsAcrossTheLoop, "loop.wav");
    r.seamless = true;
    r.loops = 2;
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    const std::optional<Sound> sound = readSound(r.output);
    ASSERT_TRUE(sound);
    const auto frames = static_cast<std::size_t>(sound->info.frames);
    // Whole blocks of 64 frames a pass, at most half a block from the score's length.
    ASSERT_EQ(frames % 128, 0u);
    // Two loops were asked for, so the file is two passes. Each pass is a multiple of 64 frames,
    // so the whole file is a multiple of 128.
    const std::size_t pass = frames / 2;
    EXPECT_NEAR(static_cast<double>(pass), kRingsAcrossTheLoopSeconds * 44100, 32);

    // The first pass sounds as the second, so the end leads into the start
    // as the first pass leads into the second: no click, no gap.
    float largest = 0, difference = 0;
    // Indices run over interleaved samples: 2 × pass covers both channels of the first pass, and
    // adding 2 × pass lands on the same sample of the second.
    for (std::size_t i = 0; i < 2 * pass; ++i) {
        largest = std::max(largest, std::fabs(sound->frames[i]));
        difference = std::max(difference, std::fabs(sound->frames[i] - sound->frames[i + 2 * pass]));
    }
    // A floor on loudness keeps a silent render from passing the comparison with a difference of
    // zero.
    EXPECT_GT(largest, 0.05f);
    EXPECT_LT(difference, 2.0f / 32768) << "the passes differ by " << 20 * std::log10(difference) << " dBFS";
    // Its opening rests ring with the last notes of the pass before.
    const audio::Recording recording = monoOf(*sound);
    float opening = 0;
    // 4410 mono samples are the first 0.1 s at 44100 Hz; above −40 dBFS, the rests there are not
    // silent.
    for (std::size_t i = 0; i < 4410; ++i) opening = std::max(opening, std::fabs(recording.samples[i]));
    EXPECT_GT(20 * std::log10(opening), -40.0);
    std::vector<double> onsets = audio::findOnsets(recording);
    ASSERT_FALSE(onsets.empty());
    // Because sound is already present at frame 0, the finder reports an onset there; it is
    // dropped before the notes are checked.
    EXPECT_EQ(onsets.front(), 0.0);  // the file's start, not a note
    onsets.erase(onsets.begin());
    ASSERT_EQ(onsets.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // Three notes a pass at 0.6, 0.9 and 1.2 s, with the second pass 1.8 s later: for i = 4,
        // 0.6 + 0.3 × 1 + 1.8 = 2.7 s.
        EXPECT_NEAR(onsets[i], 0.6 + 0.3 * static_cast<double>(i % 3) + 1.8 * static_cast<double>(i / 3), kOnsetTolerance);
    }
}

// A second of intro at 500 ms a beat, then a loop of 0.9 s at 300 ms a beat
// that ends on a note ringing into its start.
const char* const kIntroAndLoop = "500\n1 2\n\n#loop\n#tempo 300\n0 5 1^\n";

TEST_F(RenderCommand, AnIntroPlaysOnceBeforeTheLoopAtItsTempo) {
    bgm::RenderRequest r = request(kIntroAndLoop, "plain.wav");
    r.loops = 3;
    // Captured so the reader's remarks stay out of the test log. Restoring right after the render
    // lets later output through again.
    test::StandardErrorCapture captured;  // what the reader says of the directive lines
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    captured.restore();
    const audio::Recording recording = monoOf(*readSound(r.output));
    const std::vector<double> onsets = audio::findOnsets(recording);
    // The intro's onsets are at 0 and 0.5 s. The loop starts at 1.0 s, and each 0.9 s pass has
    // onsets 0.3 and 0.6 s into it: 1.3 and 1.6, then 2.2 and 2.5, then 3.1 and 3.4.
    const std::vector<double> expected = {0, 0.5, 1.3, 1.6, 2.2, 2.5, 3.1, 3.4};
    ASSERT_EQ(onsets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(onsets[i], expected[i], kOnsetTolerance) << i;
}

TEST_F(RenderCommand, ASeamlessFileWithAnIntroLoopsFromTheLoopsStart) {
    bgm::RenderRequest r = request(kIntroAndLoop, "loop.wav");
    r.seamless = true;
    r.loops = 2;
    test::StandardErrorCapture captured;
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    captured.restore();
    const std::optional<Sound> sound = readSound(r.output);
    ASSERT_TRUE(sound);
    SF_INFO info{};
    SNDFILE* file = sf_open(r.output.c_str(), SFM_READ, &info);
    SF_INSTRUMENT instrument{};
    // libsndfile reports a WAV's smpl loop as an instrument, and the file must have exactly one
    // loop.
    ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    sf_close(file);
    ASSERT_EQ(instrument.loop_count, 1);
    // The loop starts where the intro's second ends, and the file ends with it.
    const std::size_t intro = 44100;
    EXPECT_EQ(instrument.loops[0].start, intro);
    EXPECT_EQ(instrument.loops[0].end, static_cast<std::uint32_t>(sound->info.frames));
    // Two loop passes follow the intro, so each is (frames − 44100) / 2. That must be a multiple
    // of 64 and within 32 frames of 0.9 × 44100 = 39690.
    const std::size_t loop = (static_cast<std::size_t>(sound->info.frames) - intro) / 2;
    EXPECT_EQ(loop % 64, 0u);
    EXPECT_NEAR(static_cast<double>(loop), 0.9 * 44100, 32);

    // The loop's first pass sounds as its second, the note that ends it ringing into its start.
    float difference = 0, opening = 0;
    for (std::size_t i = 0; i < 2 * loop; ++i) {
        // Interleaved indices again: 2 × intro skips the intro's stereo frames, and 2 × (intro +
        // loop) is the same point one pass later.
        difference = std::max(difference, std::fabs(sound->frames[2 * intro + i] - sound->frames[2 * (intro + loop) + i]));
    }
    for (std::size_t i = 0; i < 2 * 4410; ++i) opening = std::max(opening, std::fabs(sound->frames[2 * intro + i]));
    EXPECT_LT(difference, 2.0f / 32768) << "the loop's passes differ by " << 20 * std::log10(difference) << " dBFS";
    EXPECT_GT(20 * std::log10(opening), -40.0);
    // The intro from silence, its notes at their time.
    EXPECT_EQ(sound->frames[0], 0.0f);
    const audio::Recording recording = monoOf(*sound);
    const std::vector<double> onsets = audio::findOnsets(recording);
    ASSERT_GE(onsets.size(), 2u);
    EXPECT_NEAR(onsets[0], 0.0, kOnsetTolerance);
    EXPECT_NEAR(onsets[1], 0.5, kOnsetTolerance);
}

TEST_F(RenderCommand, AWavFileWithoutSeamlessStartsInSilenceAndHasNoLoop) {
    const bgm::RenderRequest r = request(kRingsAcrossTheLoop, "plain.wav");
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    const std::optional<Sound> sound = readSound(r.output);
    ASSERT_TRUE(sound);
    // The first 4410 stereo frames, 0.1 s, must be exactly zero: without seamless, nothing rings
    // into the opening rests.
    for (std::size_t i = 0; i < 2 * 4410; ++i) ASSERT_EQ(sound->frames[i], 0.0f) << i;
    SF_INFO info{};
    SNDFILE* file = sf_open(r.output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    SF_INSTRUMENT instrument{};
    // Without seamless no loop is written, so libsndfile has no instrument to report.
    EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_FALSE);
    sf_close(file);
}

TEST_F(RenderCommand, ASeamlessFileSaysWhereItsLoopIsInEachFormat) {
    for (const char* name : {"loop.wav", "loop.ogg", "loop.flac"}) {
        bgm::RenderRequest r = request(kRingsAcrossTheLoop, name);
        r.seamless = true;
        ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess) << name;
        const std::optional<Sound> sound = readSound(r.output);
        ASSERT_TRUE(sound) << name << " does not read back whole";
        // The frame count as text, as the Ogg and FLAC loop comments hold it.
        const std::string frames = std::to_string(sound->info.frames);
        const std::string extension = std::filesystem::path(name).extension().string();
        if (extension == ".wav") {
            SF_INFO info{};
            SNDFILE* file = sf_open(r.output.c_str(), SFM_READ, &info);
            SF_INSTRUMENT instrument{};
            ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
            sf_close(file);
            ASSERT_EQ(instrument.loop_count, 1);
            EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
            EXPECT_EQ(instrument.loops[0].start, 0u);
            EXPECT_EQ(std::to_string(instrument.loops[0].end), frames);
            // The smpl chunk itself counts the loop's last frame, inclusive.
            const std::string bytes = test::readAll(r.output);
            const auto smpl = bytes.find("smpl");
            ASSERT_NE(smpl, std::string::npos);
            std::uint32_t end = 0;
            // Past the 8-byte chunk header and the 36 bytes of smpl header fields, the first loop
            // record holds its cue id, type and start before its end. That end is one less than
            // the frame count libsndfile reports.
            std::memcpy(&end, bytes.data() + smpl + 8 + 36 + 12, 4);
            EXPECT_EQ(end + 1, static_cast<std::uint32_t>(sound->info.frames));
        } else {
            const auto comments = extension == ".ogg" ? oggComments(r.output) : flacComments(r.output);
            // A missing tag compares as "missing", so a failure shows what was absent. The loop
            // runs from frame 0 for the whole file.
            EXPECT_EQ(comments.count("LOOPSTART") ? comments.at("LOOPSTART") : "missing", "0") << name;
            EXPECT_EQ(comments.count("LOOPLENGTH") ? comments.at("LOOPLENGTH") : "missing", frames) << name;
        }
    }
}

// Decodes the whole file; the frames it holds, or -1 when a page is lost or broken.
ogg_int64_t decodedOggFrames(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return -1;
    std::vector<char> buffer(65536);
    ogg_int64_t decoded = 0;
    int section = 0;
    // ov_read is asked for little-endian, 16-bit, signed samples and returns bytes. With two
    // channels a frame is 4 bytes, so 4096 bytes are 1024 frames. Zero means the end, and a
    // negative value means a hole or bad data.
    for (long got; (got = ov_read(&file, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &section)) != 0;) {
        if (got < 0) {
            decoded = -1;
            break;
        }
        decoded += got / 4;
    }
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    ov_clear(&file);
    // The decoded count must also match the total ov_pcm_total reports, so a file whose stated
    // length and content disagree gives -1 too.
    return decoded == total ? decoded : -1;
}

// Whether every page of the file is whole (its checksum holds) and numbered
// in order from 0, as a strict reader wants them.
bool oggPagesInOrder(const std::string& path) {
    const std::string bytes = test::readAll(path);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into the sync buffer at once, so one run of ogg_sync_pageout sees every
    // page.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    long expected = 0;
    bool inOrder = true;
    for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
        // A negative result means bytes were skipped before a valid page, as when a checksum
        // fails. Such a gap or an out-of-order number marks the file, while counting goes on.
        if (got < 0 || ogg_page_pageno(&page) != expected++) inOrder = false;
    }
    ogg_sync_clear(&sync);
    // At least three pages must be found, so a file of two pages or fewer fails.
    return inOrder && expected > 2;
}

TEST_F(RenderCommand, OggCommentsThatTakeMorePagesRenumberEveryPageAfterThem) {
    bgm::RenderRequest r = request(kRingsAcrossTheLoop, "long.ogg");
    // Twenty loops make the audio span many pages, so the renumbering has pages to reach.
    r.loops = 20;
    ASSERT_EQ(bgm::renderScore(r), bgm::kSuccess);
    const ogg_int64_t frames = decodedOggFrames(r.output);
    ASSERT_GT(frames, 0);
    // 200 kB of comment: the header grows by several pages.
    const std::string longValue(200'000, 'x');
    std::string whyNot;
    EXPECT_TRUE(oggPagesInOrder(r.output));
    // A 200,000-byte value cannot fit in one Ogg page, which holds at most 255 segments of 255
    // bytes. So the comment header spills over several pages, and every audio page after it needs
    // a new number and checksum.
    ASSERT_TRUE(bgm::addOggVorbisComments(r.output, {{"LOOPSTART", "12"}, {"NOTE", longValue}}, whyNot)) << whyNot;
    EXPECT_TRUE(oggPagesInOrder(r.output));
    // An unchanged decoded frame count shows the audio came through the rewrite whole.
    EXPECT_EQ(decodedOggFrames(r.output), frames);
    const auto comments = oggComments(r.output);
    EXPECT_EQ(comments.count("LOOPSTART") ? comments.at("LOOPSTART") : "", "12");
    EXPECT_EQ(comments.count("NOTE") ? comments.at("NOTE").size() : 0u, longValue.size());
    EXPECT_TRUE(readSound(r.output)) << "libsndfile reads it whole";
    // Something that is no Ogg file is left as it was.
    const std::string text = dir.write("text.ogg", "not an ogg file");
    // whyNot is reused, and only the false result and the unchanged bytes are checked here.
    EXPECT_FALSE(bgm::addOggVorbisComments(text, {{"LOOPSTART", "0"}}, whyNot));
    EXPECT_EQ(test::readAll(text), "not an ogg file");
}

TEST_F(RenderCommand, WhatCannotBeRenderedSaysWhyAndWritesNothing) {
    struct Failure {
        const char* score;
        const char* output;
        const char* soundFont;
        int status;
        const char* says;
    };
    // Each row gives a score, an output name, a SoundFont (empty for the default), the expected
    // status and a phrase the error must contain. An unknown or missing extension, a missing
    // SoundFont and an unwritable folder are trouble; the last three are errors in the score.
    const Failure failures[] = {
        {"500\n1\n", "out.mp3", "", bgm::kTrouble, "name it .wav, .flac or .ogg"},
        {"500\n1\n", "out", "", bgm::kTrouble, "name it .wav, .flac or .ogg"},
        {"500\n1\n", "out.wav", "/no/such.sf2", bgm::kTrouble, "the SoundFont \"/no/such.sf2\" that --soundfont names"},
        {"500\n1\n", "no/such/folder/out.wav", "", bgm::kTrouble, "cannot write"},
        {"500\n\n", "out.wav", "", bgm::kScoreErrors, "plays nothing"},
        {"0\n1 2\n", "out.wav", "", bgm::kScoreErrors, "no time"},
        {"2000000000\n1 2\n", "out.wav", "", bgm::kScoreErrors, "longer than a render may be"},
    };
    for (const Failure& f : failures) {
        bgm::RenderRequest r = request(f.score, f.output);
        r.soundFont = f.soundFont;
        // A fresh capture for each row, restored before reading, so each row's text is its own.
        test::StandardErrorCapture captured;
        EXPECT_EQ(bgm::renderScore(r), f.status) << f.says;
        captured.restore();
        EXPECT_NE(captured.text().find(f.says), std::string::npos) << captured.text();
        // One entry means only score.txt: a failed render leaves no partial output behind.
        EXPECT_EQ(filesInDir(), 1u) << f.says;  // the score alone
    }
}

TEST_F(RenderCommand, TheSoundFontOptionIsTheOnePlayed) {
    const char* const soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The test needs a SoundFont at that path and is skipped without it.
    if (!std::filesystem::exists(soundFont)) GTEST_SKIP() << soundFont << " is not installed";
    bgm::RenderRequest r = request("500\n1\n", "out.wav");
    // A RIFF file that is no SoundFont must fail, which shows that the option's file is the one
    // loaded rather than the default.
    r.soundFont = dir.write("not-a-soundfont.sf2", "RIFF....WAVE");
    EXPECT_EQ(bgm::renderScore(r), bgm::kTrouble);
    r.soundFont = soundFont;
    EXPECT_EQ(bgm::renderScore(r), bgm::kSuccess);
}

TEST(RenderPlan, TicksBecomeFramesAtTheScoresSpeed) {
    // 112 ticks are 3.5 beats of 32 ticks, as the expectations below use.
    const musiclib::PassTimeline pass = musiclib::schedulePass({"1 2 3_ 4"}, 79);  // 112 ticks
    bgm::RenderSettings settings;
    settings.sampleRate = 48000;
    settings.loops = 2;
    const bgm::RenderPlan plan = bgm::planRender(pass, 333, settings, 64);
    EXPECT_EQ(plan.passes, 2);
    // Without seamless, nothing is cut from the start.
    EXPECT_EQ(plan.keptStart(), 0);
    // 32 ticks are one beat: 0.333 s × 48000 = 15984 frames.
    EXPECT_EQ(plan.frameOf(32), std::llround(0.333 * 48000));
    // Tick 224 ends the second pass, 7 beats later: 7 × 0.333 × 48000 = 111888 frames.
    EXPECT_EQ(plan.frameOf(112 * 2), std::llround(3.5 * 0.333 * 2 * 48000));
    // A plain render keeps the longest ring's worth of frames after the last pass.
    EXPECT_EQ(plan.longestRingOutFrames, static_cast<std::int64_t>(bgm::kLongestRingSeconds * 48000));
}

TEST(RenderPlan, ASeamlessPassIsWholeBlocksAfterALeadInLongerThanAnyRing) {
    struct Case {
        const char* voice;
        std::int32_t speed;
    };
    // An ordinary pass, one long note at a slow tempo, and a single step at 7 ms a beat, far
    // shorter than any ring.
    for (const Case c : {Case{"1 2 3_ 4", 333}, Case{"1-------------------- 2", 1000}, Case{"1", 7}}) {
        const musiclib::PassTimeline pass = musiclib::schedulePass({c.voice}, 79);
        bgm::RenderSettings settings;
        settings.seamless = true;
        settings.loops = 3;
        const bgm::RenderPlan plan = bgm::planRender(pass, c.speed, settings, 64);
        const std::int64_t passFrames = plan.frameOf(pass.lengthTicks);
        // The sample rate is left at its default, which the test takes as 44100 Hz.
        const double exact = musiclib::ticksToMilliseconds(c.speed, pass.lengthTicks) / 1000 * 44100;
        EXPECT_EQ(passFrames % 64, 0) << c.voice;
        EXPECT_LE(std::fabs(static_cast<double>(passFrames) - exact), 32.0) << c.voice;
        // Lead-in passes are rendered before the kept part and dropped, so at least
        // kLongestRingSeconds of earlier notes ring into the kept start.
        EXPECT_GE(static_cast<double>(plan.keptStart()), bgm::kLongestRingSeconds * 44100) << c.voice;
        EXPECT_GE(plan.leadInPasses, 1);
        EXPECT_EQ(plan.passes, plan.leadInPasses + 3);
        EXPECT_EQ(plan.passesEnd() - plan.keptStart(), 3 * passFrames) << c.voice;
        // Seamless output ends at a pass boundary with no ring-out; the tails sound at the start
        // instead.
        EXPECT_EQ(plan.longestRingOutFrames, 0);
        // Every step of every pass at the same place within its pass.
        for (const musiclib::TimedStep& step : pass.steps) {
            for (int p = 0; p < plan.passes; ++p) {
                // Pass p's step falls exactly p whole passes after the first pass's, so every pass
                // renders sample for sample alike.
                ASSERT_EQ(plan.frameOf(p * pass.lengthTicks + step.tick), p * passFrames + plan.frameOf(step.tick));
            }
        }
    }
}

TEST(RenderPlan, TicksBecomeFramesAtEachParagraphsTempo) {
    // 333 ms a beat, then 120, then 1000; the second pass as the first.
    const musiclib::PassTimeline pass =
        musiclib::schedulePass({"1 2_ 3", "", "#tempo 120", "4 5", "", "#tempo 1000", "6_ 7"}, 79);
    for (const bool seamless : {false, true}) {
        bgm::RenderSettings settings;
        settings.sampleRate = 48000;
        settings.loops = 2;
        settings.seamless = seamless;
        const bgm::RenderPlan plan = bgm::planRender(pass, 333, settings, 64);
        // At 48000 Hz there are 48 frames a millisecond. passMilliseconds gives the time of a tick
        // under each paragraph's tempo.
        const double passFrames = musiclib::passMilliseconds(pass, 333, pass.lengthTicks) * 48;
        for (const musiclib::TimedStep& step : pass.steps) {
            const double exact = musiclib::passMilliseconds(pass, 333, step.tick) * 48;
            // Seamless, a pass is stretched to whole blocks: at most half a block.
            EXPECT_NEAR(static_cast<double>(plan.frameOf(step.tick)), exact, seamless ? 32 : 0.5) << step.tick;
            // The second pass, measured from its own start, must keep the same times; two
            // roundings allow one frame.
            EXPECT_NEAR(static_cast<double>(plan.frameOf(pass.lengthTicks + step.tick) - plan.frameOf(pass.lengthTicks)),
                        exact, seamless ? 32 : 1) << step.tick;
        }
        // Two passes, each stretched by up to 32 frames, differ from the exact length by at most
        // 64.
        EXPECT_NEAR(static_cast<double>(plan.passesEnd() - plan.keptStart()), 2 * passFrames, seamless ? 64 : 1);
    }
}

}  // namespace
