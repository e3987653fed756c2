/*
 * Checks the MIDI codec and makeFileOutput. encodeMidiFile is compared byte for byte and checked
 * in round trips with decodeMidiFile, including very long gaps and data bytes above seven bits.
 * Inputs that are not files must be rejected. makeFileOutput must write only when closed.
 */
#include <gtest/gtest.h>

#include "music/clock.h"
#include "music/midi_file.h"
#include "music/midi_output.h"
#include "support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MidiFile, EncodesByteForByte) {
    // Times are microseconds, matching one tick a microsecond; the rest of value 0 is left out of
    // the track.
    const Bytes bytes = music::encodeMidiFile({{0, 0x4F3C90}, {0, 0}, {500000, 0x4F3E90}, {500200, 0x0040C0}});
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
    const std::vector<music::TimedMessage> messages = {
        {0, 0x7F0090}, {1, 0x010190}, {3000000000ull, 0x4F3C90}, {3000000000ull, 0x4F4090}};
    const auto decoded = music::decodeMidiFile(music::encodeMidiFile(messages));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, messages);
}

TEST(MidiFile, DataBytesKeepSevenBits) {
    // A data byte of 200 keeps only its low seven bits: 200 & 0x7F = 72.
    const auto decoded = music::decodeMidiFile(music::encodeMidiFile({{0, 200u * 65536 + 60 * 256 + 0x90}}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].message, (200u & 0x7F) * 65536 + 60 * 256 + 0x90);
}

TEST(MidiFile, RejectsWhatIsNotAFile) {
    // Nothing, a header tag alone, and a track header whose length promises bytes that never come.
    for (const Bytes& bytes : {Bytes{}, Bytes{'M', 'T', 'h', 'd'},
                               Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k', 0, 0, 0, 9}}) {
        EXPECT_FALSE(music::decodeMidiFile(bytes));
    }
}

// Nothing exists on disk until the block ends and destroys the output. Then the file decodes to
// the two notes with the rest dropped, and no ".part" file remains beside it.
TEST(FileOutput, WritesWhenClosedAndNotBefore) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<music::ManualClock>();
    {
        auto output = music::makeFileOutput(path, clock);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->name(), "file:" + path);
        output->send(0x4F3C90);
        clock->advance(std::chrono::microseconds(1234));
        output->send(0);
        output->send(0x4F3E90);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    const std::string text = test::readAll(path);
    const auto decoded = music::decodeMidiFile(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<music::TimedMessage>{{0, 0x4F3C90}, {1234, 0x4F3E90}}));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(FileOutput, CannotBeCreatedInAMissingFolder) {
    EXPECT_EQ(music::makeFileOutput("/nonexistent/folder/out.mid", music::systemClock()), nullptr);
}

}  // namespace
