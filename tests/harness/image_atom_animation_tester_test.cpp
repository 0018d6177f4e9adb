/*
 * Checks the tester that turns aniIn.png into an animation, first by the atoms it builds and then
 * by the frames it writes. Every pixel becomes an atom; together they start as the picture in the
 * middle of a canvas four times as wide and high, and spread out into a grid. The frame test
 * repeats that motion here and compares the saved frames value by value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/image_atom_animation_tester.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CImageAtomAnimationTester;

TEST(ImageAtomAnimationTester, AtomsStartInTheMiddleAndHeadForTheGrid) {
    imaging::Picture picture;
    ASSERT_TRUE(picture.Create24(2, 1));
    picture.SetPixel(0, 0, {255, 0, 51});
    picture.SetPixel(1, 0, {0, 102, 255});
    ImageAtom atoms[2];
    Tester::BuildGridAtoms(picture, atoms);
    // The columns follow the struct's field order: start, target, velocity, current position,
    // colour. Pixel (1, 0) starts at (1 + 3, 0 + 1) = (4, 1) and heads for (6, 2), and its
    // velocity is a hundredth of the way, (0.02, 0.01). Its green is 102 / 255 = 0.4.
    const double expected[2][11] = {{3, 1, 2, 2, -0.01, 0.01, 3, 1, 1, 0, 0.2},
                                    {4, 1, 6, 2, 0.02, 0.01, 4, 1, 0, 0.4, 1}};
    for (int i = 0; i < 2; ++i) {
        const double* a = &atoms[i].startX;
        for (int k = 0; k < 11; ++k) EXPECT_DOUBLE_EQ(a[k], expected[i][k]) << i << " field " << k;
    }
}

TEST(ImageAtomAnimationTester, FrameKShowsTimeKMinusOne) {
    ScopedWorkingDirectory cwd;
    const int w = 3, h = 2;
    const std::vector<double> picture = {1, 0.6, 0.2, 0.4, 0.8, 1,     // red
                                         0, 0.2, 0.4, 0.6, 0.8, 1,     // green
                                         1, 1,   1,   0.2, 0.2, 0.2};  // blue
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "aniIn.png"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Tester::RunAtomAnimationTest(), Tester::kAnimationOk);
    std::string lines;
    // Large enough for the longer of the two texts, aniOut0001.png: 14 characters and the closing
    // zero.
    char line[16];
    for (int k = 1; k <= Tester::kFrames; ++k) {
        std::snprintf(line, sizeof line, "time %04d\n", k);
        lines += line;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);

    imaging::Picture loaded;
    // The atoms are built from the saved file, as in the tester, so both sides start from the same
    // colours.
    ASSERT_TRUE(loaded.Load("aniIn.png", imaging::kFormatPng));
    std::vector<ImageAtom> atoms(w * h);
    Tester::BuildGridAtoms(loaded, atoms.data());
    for (int k : {1, 2, 50, 100}) {
        std::snprintf(line, sizeof line, "aniOut%04d.png", k);
        SCOPED_TRACE(line);
        const LoadedPlanes frame = LoadPlanes(line);
        ASSERT_EQ(frame.width, 4 * w);
        ASSERT_EQ(frame.height, 4 * h);
        // The atoms after k - 1 steps, splatted at scale 1 and saved as value x 255 truncated.
        std::vector<ImageAtom> now = atoms;
        // Adding the velocity once per step, not k - 1 times in one product, keeps the rounding of
        // a stepped animation, which the exact comparison below relies on.
        for (ImageAtom& a : now)
            for (int s = 0; s < k - 1; ++s) a.currentX += a.velocityX, a.currentY += a.velocityY;
        std::vector<double> canvas(3 * 16 * w * h);
        ASSERT_EQ(SplatAtoms(now.data(), w * h, 4 * w, 4 * h, 4 * w, 4 * h, canvas.data()), 0);
        for (size_t i = 0; i < canvas.size(); ++i)
            ASSERT_EQ(frame.samples[i], std::floor(std::min(canvas[i] * 255.0, 255.0)) / 255.0) << i;
    }
    // The first frame: pixel (0, 0) sits whole at (0 + 3W/2, 0 + 3H/2) = (4, 3) of the canvas.
    EXPECT_EQ(LoadPlanes("aniOut0001.png").at(0, 4, 3), 1.0);
}

TEST(ImageAtomAnimationTester, MissingPictureStopsWithAMessage) {
    ScopedWorkingDirectory cwd;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunAtomAnimationTest(), Tester::kAnimationUnreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file aniIn.png\n");
}

}  // namespace
