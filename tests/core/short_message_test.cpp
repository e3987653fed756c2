/*
 * Checks how a short message packs into a 32-bit word and how it is read back: status in the low
 * byte, then the first data byte, then the second. It also covers the seven-bit mask on data bytes
 * and the clamping of a note-on's velocity.
 */
#include <gtest/gtest.h>

#include "music/short_message.h"

namespace {

namespace sm = musiclib::short_message;

TEST(ShortMessage, TakesApartWhatItPacks) {
    struct Case {
        std::uint8_t status, data1, data2;
        bool channel;
        int dataBytes;
    };
    // 0xF8 and 0x00 read as no channel message, yet dataByteCount still answers 2 for them, while
    // 0xC0 and 0xD9 take one data byte.
    for (const Case& c : {Case{0x90, 60, 79, true, 2}, Case{0x8F, 127, 0, true, 2}, Case{0xB3, 7, 100, true, 2},
                          Case{0xC0, 5, 0, true, 1}, Case{0xD9, 64, 0, true, 1}, Case{0xE0, 0, 64, true, 2},
                          Case{0xF8, 0, 0, false, 2}, Case{0x00, 0, 0, false, 2}}) {
        const std::uint32_t message = sm::make(c.status, c.data1, c.data2);
        EXPECT_EQ(message, c.status + c.data1 * 256u + c.data2 * 65536u);
        EXPECT_EQ(sm::status(message), c.status);
        EXPECT_EQ(sm::data1(message), c.data1);
        EXPECT_EQ(sm::data2(message), c.data2);
        EXPECT_EQ(sm::isChannelMessage(message), c.channel) << int(c.status);
        EXPECT_EQ(sm::dataByteCount(c.status), c.dataBytes) << int(c.status);
    }
    EXPECT_FALSE(sm::isChannelMessage(0));  // a rest
    EXPECT_EQ(sm::channel(0x9A), 10);
    EXPECT_EQ(sm::kind(0x9A), sm::kNoteOn);
}

TEST(ShortMessage, DataBytesReadAsSevenBits) {
    // The high bits of 0xBC and 0xCF are dropped on reading, leaving 0x3C (60) and 0x4F (79).
    const std::uint32_t message = 0x90u | 0xBCu << 8 | 0xCFu << 16;
    EXPECT_EQ(sm::data1(message), 0x3C);
    EXPECT_EQ(sm::data2(message), 0x4F);
}

TEST(ShortMessage, NoteOnHoldsTheVelocityToItsByte) {
    EXPECT_EQ(sm::noteOn(79, 60), 0x90u + 60u * 256u + 79u * 65536u);
    EXPECT_EQ(sm::noteOn(300, 60), sm::noteOn(127, 60));
    EXPECT_EQ(sm::noteOn(-5, 60), sm::noteOn(0, 60));
}

}  // namespace
