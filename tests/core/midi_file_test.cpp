#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "music/midi_file.h"
#include "music/short_message.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MidiFile, EncodesByteForByte) {
    const Bytes bytes = musiclib::encodeMidiFile({{0, 0x4F3C90}, {0, 0}, {500000, 0x4F3E90}, {500200, 0x0040C0}});
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  // format 0, one track, 1000 a quarter
        'M', 'T', 'r', 'k', 0, 0, 0, 25,                         //
        0x00, 0xFF, 0x51, 0x03, 0x00, 0x03, 0xE8,                // 1000 µs a quarter: a tick is 1 µs
        0x00, 0x90, 0x3C, 0x4F,                                  // key 60 at 0
        0x9E, 0xC2, 0x20, 0x90, 0x3E, 0x4F,                      // key 62 at 500000 µs (rest left out)
        0x81, 0x48, 0xC0, 0x40,                                  // a two-byte message 200 µs later
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(bytes, expected);
}

TEST(MidiFile, RoundTripsIncludingGapsLongerThanOneDelta) {
    const std::vector<musiclib::TimedMessage> messages = {
        {0, 0x7F0090}, {1, 0x010190}, {3000000000ull, 0x4F3C90}, {3000000000ull, 0x4F4090}};
    const auto decoded = musiclib::decodeMidiFile(musiclib::encodeMidiFile(messages));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, messages);
}

TEST(MidiFile, DataBytesKeepSevenBits) {
    const auto decoded = musiclib::decodeMidiFile(musiclib::encodeMidiFile({{0, 200u * 65536 + 60 * 256 + 0x90}}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].message, (200u & 0x7F) * 65536 + 60 * 256 + 0x90);
}

TEST(MidiFile, RejectsWhatIsNotAFile) {
    for (const Bytes& bytes : {Bytes{}, Bytes{'M', 'T', 'h', 'd'},
                               Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k', 0, 0, 0, 9}}) {
        EXPECT_FALSE(musiclib::decodeMidiFile(bytes));
    }
}

// Writes a patch as a file system would: over the bytes there, or past the end.
void applyPatch(Bytes& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    if (file.size() < offset + size) file.resize(offset + size);
    std::copy(bytes, bytes + size, file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The messages of `file` when it is a file that ends its one track, within
// the track's length, with an End-of-Track.
std::optional<std::vector<musiclib::TimedMessage>> readComplete(const Bytes& file) {
    if (file.size() < 22) return std::nullopt;
    const std::size_t length = std::size_t{file[18]} << 24 | std::size_t{file[19]} << 16 | file[20] << 8 | file[21];
    if (file.size() < 22 + length || length < 4) return std::nullopt;
    const Bytes end(file.begin() + 22 + length - 4, file.begin() + 22 + length);
    if (end != Bytes{0x00, 0xFF, 0x2F, 0x00}) return std::nullopt;
    return musiclib::decodeMidiFile(file);
}

TEST(MidiFile, AFormatOneFilesTempoInItsFirstTrackHoldsForEveryTrack) {
    // 96 ticks a quarter; the first track sets a second a quarter, at tick 0
    // and half a second from tick 192; the second and third hold the notes.
    const std::vector<std::uint8_t> bytes = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 19,
        0x00, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40,  // 1,000,000 µs a quarter
        0x81, 0x40, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,  // at 192: 500,000
        0x00, 0xFF, 0x2F, 0,
        'M', 'T', 'r', 'k', 0, 0, 0, 17,
        0x00, 0x90, 60, 100,
        0x60, 0x90, 62, 100,  // at 96: 1 s
        0x81, 0x40, 0x90, 64, 100,  // at 288: 2 s + 0.5 s
        0x00, 0xFF, 0x2F, 0,
        'M', 'T', 'r', 'k', 0, 0, 0, 9,
        0x81, 0x40, 0x91, 67, 90,  // at 192: 2 s
        0x00, 0xFF, 0x2F, 0,
    };
    const auto decoded = musiclib::decodeMidiFile(bytes);
    ASSERT_TRUE(decoded);
    const std::vector<musiclib::TimedMessage> expected = {
        {0, musiclib::short_message::noteOn(100, 60)},
        {1000000, musiclib::short_message::noteOn(100, 62)},
        {2000000, musiclib::short_message::make(0x91, 67, 90)},
        {2500000, musiclib::short_message::noteOn(100, 64)},
    };
    EXPECT_EQ(*decoded, expected);
}

TEST(GrowingMidiFile, IsACompleteFileAfterEveryWriteAndEveryTornOne) {
    // Batches as a recorder flushes them: one, none written (a rest), a gap
    // longer than one delta, a two-byte message among others.
    const std::vector<std::vector<musiclib::TimedMessage>> batches = {
        {{0, 0x4F3C90}},
        {{10, 0}},
        {{3000000000ull, 0x4F3E90}},
        {{3000000100ull, 0x0040C0}, {3000000100ull, 0x4F4090}, {3000000200ull, 0x014190}},
    };
    musiclib::GrowingMidiFile growth;
    Bytes file = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    const Bytes start = growth.start();
    applyPatch(file, 0, start.data(), start.size());
    file.resize(start.size());
    ASSERT_EQ(readComplete(file), std::vector<musiclib::TimedMessage>{});
    EXPECT_EQ(growth.size(), file.size());

    std::vector<musiclib::TimedMessage> before;
    for (const auto& batch : batches) {
        std::vector<musiclib::TimedMessage> after = before;
        for (const auto& timed : batch) {
            if (timed.message != 0) after.push_back(timed);
        }
        const auto patches = growth.append(batch);
        ASSERT_TRUE(patches);
        for (const musiclib::FilePatch& patch : *patches) {
            // A writer dying in the middle of the long write past the end
            // leaves a part of it (the others are a few bytes in one page,
            // which a system writes whole).
            const bool pastTheEnd = patch.offset >= file.size();
            for (std::size_t part = 1; pastTheEnd && part < patch.bytes.size(); ++part) {
                Bytes torn = file;
                applyPatch(torn, patch.offset, patch.bytes.data(), part);
                const auto seen = readComplete(torn);
                EXPECT_TRUE(seen == before || seen == after) << "torn at " << part << " of " << patch.bytes.size();
            }
            applyPatch(file, patch.offset, patch.bytes.data(), patch.bytes.size());
            const auto seen = readComplete(file);
            EXPECT_TRUE(seen == before || seen == after) << "patch at " << patch.offset;
        }
        EXPECT_EQ(readComplete(file), after);
        EXPECT_EQ(growth.size(), file.size());
        before = after;
    }
}

}  // namespace
