/*
 * Converts a picture from a raw RGB frame and back, checking row stride, byte order, padding and
 * the refusal of null or invalid input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/frame_buffer.h"

namespace {

using imaging::Colour;
using imaging::Picture;

TEST(FrameBuffer, RowsArePaddedToFourBytesAndStartAtTheBottom) {
    // Five RGB pixels take 15 bytes and round up to 16; four take 12, already a multiple of four.
    EXPECT_EQ(imaging::FrameBufferStride(5), 16u);
    EXPECT_EQ(imaging::FrameBufferStride(4), 12u);
    EXPECT_EQ(imaging::FrameBufferBytes(5, 2), 32u);
    EXPECT_EQ(imaging::FrameBufferBytes(0, 2), 0u);

    std::vector<uint8_t> frame(imaging::FrameBufferBytes(5, 2), 0xAB);
    for (int i = 0; i < 15; ++i) frame[i] = uint8_t(i);             // row 0
    for (int i = 0; i < 15; ++i) frame[16 + i] = uint8_t(100 + i);  // row 1
    Picture picture;
    ASSERT_TRUE(imaging::PictureFromFrameBuffer(frame.data(), 5, 2, &picture));
    EXPECT_EQ(picture.GetPixel(0, 0), (Colour{0, 1, 2}));  // bottom-left: R, G, B in that order
    // Pixel 4 of row 1 starts at byte 16 + 12, which was filled with 100 + 12 = 112.
    EXPECT_EQ(picture.GetPixel(4, 1), (Colour{112, 113, 114}));

    // The filler is non-zero, so the zeros expected at 15 and 31 must have been written by the
    // conversion.
    std::vector<uint8_t> back(frame.size(), 0xCD);
    ASSERT_TRUE(imaging::PictureToFrameBuffer(picture, back.data()));
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(back[i], frame[i]);
        EXPECT_EQ(back[16 + i], frame[16 + i]);
    }
    EXPECT_EQ(back[15], 0);  // padding written as 0
    EXPECT_EQ(back[31], 0);

    EXPECT_FALSE(imaging::PictureFromFrameBuffer(nullptr, 5, 2, &picture));
    EXPECT_FALSE(picture.IsValid());
    EXPECT_FALSE(imaging::PictureToFrameBuffer(picture, back.data()));
}

}  // namespace
