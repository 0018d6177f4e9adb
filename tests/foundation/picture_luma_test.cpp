/*
 * Checks how a picture becomes per-pixel luma and a 0/1 mask, once from a picture in memory and
 * once through a file saved to a temporary directory and read back by the learner's loader. The
 * expected values are worked out by hand for a few pixels, which pins weights, truncation,
 * threshold and row order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/picture_luma.h"
#include "foundation/texture_pattern_learner.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PictureLuma, LumaAndBinaryPlanesWithRowZeroAtTheBottom) {
    imaging::Picture picture;
    ASSERT_TRUE(picture.Create24(2, 2));
    picture.Clear();
    picture.SetPixel(0, 0, {255, 255, 255});  // bottom-left white
    picture.SetPixel(1, 0, {200, 10, 10});    // trunc(59.8 + 5.87 + 1.14) = 66
    picture.SetPixel(0, 1, {0, 255, 0});      // trunc(149.685) = 149
    std::vector<double> luma(4);
    ASSERT_EQ(ExtractImageLuma(picture, luma.data()), 0);
    EXPECT_EQ(luma, (std::vector<double>{1.0, 66 / 255.0, 149 / 255.0, 0.0}));
    std::vector<int> binary(4);
    // 66 / 255 is about 0.26, below the threshold, so the reddish pixel becomes 0.
    ASSERT_EQ(BinarizeImageLuma(picture, binary.data()), 0);
    EXPECT_EQ(binary, (std::vector<int>{1, 0, 1, 0}));  // 149 / 255 exceeds 0.5
}

TEST(PictureLuma, DefaultMaskLoaderReadsPictureFiles) {
    TempDir dir;
    imaging::Picture picture;
    ASSERT_TRUE(picture.Create24(3, 1));
    picture.Clear();
    picture.SetPixel(2, 0, {255, 255, 255});
    const std::string path = dir.file("mask.png");
    ASSERT_TRUE(picture.Save(path, 4));
    int* mask = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(CTextureLocalPatternLearner::LoadBinaryMask(path.c_str(), 4, &mask, &w, &h), 0);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(std::vector<int>(mask, mask + 3), (std::vector<int>{0, 0, 1}));
    // The loader hands over a buffer that the caller releases with free.
    std::free(mask);
    EXPECT_LT(CTextureLocalPatternLearner::LoadBinaryMask(dir.file("none.png").c_str(), 4, &mask, &w, &h), 0);
}

}  // namespace
