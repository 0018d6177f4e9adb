/*
 * Loads small pictures into one reused buffer and checks the resulting planes of doubles by index,
 * so that scaling, plane order, row stride and the state left by a failed load each show up as a
 * wrong value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/image_plane_buffer.h"
#include "platform/imaging/picture.h"

TEST(ImagePlaneBuffer, CopiesPicturesIntoPlanesBottomRowFirst) {
    imaging::Picture colour;
    ASSERT_TRUE(colour.Create24(3, 2));
    colour.SetPixel(2, 0, imaging::Colour{255, 51, 0});
    colour.SetPixel(0, 1, imaging::Colour{0, 0, 102});
    CImagePlaneBuffer buffer;
    ASSERT_TRUE(buffer.LoadFromImage(&colour));
    EXPECT_EQ(buffer.GetWidth(), 3);
    EXPECT_EQ(buffer.GetHeight(), 2);
    EXPECT_EQ(buffer.channelCount, 3);
    EXPECT_EQ(buffer.image, &colour);
    const double* d = buffer.data;
    EXPECT_EQ(d[2], 1.0);       // red plane, (2, 0)
    // A plane holds 3 * 2 = 6 samples, so green starts at 6 and blue at 12; the byte 51 becomes 51
    // / 255 = 0.2.
    EXPECT_EQ(d[6 + 2], 0.2);   // green plane
    EXPECT_EQ(d[12 + 3], 0.4);  // blue plane, (0, 1)
    EXPECT_EQ(d[0] + d[6] + d[12], 0.0);

    // A grey picture gives one plane; reloading replaces the planes.
    imaging::Picture grey;
    grey.Adopt(2, 1, std::vector<uint8_t>{51, 51, 51, 255, 255, 255}, imaging::ColourKind::kGrey, false, false);
    ASSERT_TRUE(buffer.LoadFromImage(&grey));
    EXPECT_EQ(buffer.channelCount, 1);
    EXPECT_EQ(buffer.data[0], 0.2);
    EXPECT_EQ(buffer.data[1], 1.0);

    // An empty or missing picture leaves nothing.
    imaging::Picture empty;
    // The grey plane from the load before must be dropped here, not kept as stale data.
    EXPECT_FALSE(buffer.LoadFromImage(&empty));
    EXPECT_EQ(buffer.channelCount, 0);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_FALSE(buffer.LoadFromImage(nullptr));
}
