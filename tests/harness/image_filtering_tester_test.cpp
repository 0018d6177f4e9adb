/*
 * Runs the two bilateral filter experiments in a scratch directory and compares the PNG each one
 * saves with a direct call of the same filter. The input picture has to be written first, because
 * the experiments open it by a fixed name. Both cases save to the same result file, so each result
 * is read back before the next run replaces it. The second test writes no picture and expects a
 * message instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "foundation/my_bilateral_filtering.h"
#include "foundation/my_simple_image_io.h"
#include "harness/image_filtering_tester.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CImageFilteringTester;

TEST(ImageFilteringTester, SavesTheTimedFilterResult) {
    ScopedWorkingDirectory cwd;
    const int w = 24, h = 18;
    const std::vector<double> picture = AsymmetricPlanes(w, h, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "D20_1354.png"), 0);
    const struct {
        int (*run)();
        int channels;  // of the result
        int (*filter)(BilateralFilterParams*);
        double sigmaSpatial;
    } cases[] = {
        {&Tester::RunColorBilateralTest, 3, &CMyBilateralFiltering::FilterColor, 3.0},
        {&Tester::RunFastBilateralTest, 1, &CMyBilateralFiltering::FilterCrossFast, 16.0},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.run(), Tester::kFilteringOk);
        const std::string out = testing::internal::GetCapturedStdout();
        // The printed time varies from run to run, so only its form is checked: regex_match must
        // cover the whole output, and extra text fails.
        EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+\\.[0-9]{6}\n"))) << out;

        std::vector<double> expected(picture.size());
        BilateralFilterParams p{};
        p.input = p.guide = picture.data();  // the first plane alone for the fast filter
        p.output = expected.data();
        p.width = w;
        p.height = h;
        p.unitScale = 1.0;
        p.sigmaSpatial = c.sigmaSpatial;
        p.sigmaRange = 0.1;
        p.radius = 5;
        ASSERT_EQ(c.filter(&p), 0);
        // Saved as value x 255 truncated; the grey result in all three components.
        const LoadedPlanes saved = LoadPlanes("bilateralResult.png");
        ASSERT_EQ(saved.samples.size(), static_cast<size_t>(w * h * 3));
        for (size_t i = 0; i < saved.samples.size(); ++i) {
            // A plane holds 24 x 18 = 432 samples. For a one-plane result, saved sample 432, the
            // first of the second component, is therefore compared with expected[0].
            const double v = expected[c.channels == 3 ? i : i % (w * h)];
            ASSERT_NEAR(saved.samples[i], std::floor(std::min(v, 1.0) * 255) / 255, 1.0 / 255 + 1e-9) << i;
        }
    }
}

TEST(ImageFilteringTester, MissingPictureStopsWithAMessage) {
    ScopedWorkingDirectory cwd;
    for (int (*run)() : {&Tester::RunColorBilateralTest, &Tester::RunFastBilateralTest}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), Tester::kFilteringUnreadable);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file D20_1354.png\n");
    }
}

}  // namespace
