/*
 * Checks blind deblurring from its size arithmetic up to whole runs on a small synthetic picture.
 * The first tests call static helpers without any setup: they pin the level sizes, the number of
 * levels and when a stored kernel may be reused. The fixture tests run between a system startup
 * and shutdown, on a record whose pointers lead into the fixture's own vectors. Buffers start with
 * negative marker values, so that a refused run can be told from one that wrote. Return code -1
 * stands for a refusal and -2 for a level that yields no kernel, while captured console text tells
 * which check answered.
 */
#include "engines/blind_deblurring/image_deblur_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "kernel_library/system_initializer.h"
#include "platform/console/process_memory.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"

namespace {

TEST(BlindDeblurPyramid, SizesOfTheExampleAndRefusals) {
    BlindDeblurParams p{};
    p.width = 512;
    p.height = 384;
    p.kernelWidth = p.kernelHeight = 25;
    p.levels = 4;
    p.multiScaleRatio = 0.618;
    BlindDeblurLevel levels[4];
    ASSERT_TRUE(CImageDeblurEngine::PyramidLevels(&p, levels));
    // Each picture size comes from the level before it, raised to an even number: 512 * 0.618 =
    // 316.4 gives 318, then 318 * 0.618 = 196.5 gives 198. Working from the full size would give
    // 195.5 and so 196 at level 2, which this table rules out.
    const int expected[4][4] = {{512, 384, 25, 25}, {318, 238, 16, 16}, {198, 148, 10, 10}, {124, 92, 6, 6}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(levels[k].width, expected[k][0]) << k;
        EXPECT_EQ(levels[k].height, expected[k][1]) << k;
        EXPECT_EQ(levels[k].kernelWidth, expected[k][2]) << k;
        EXPECT_EQ(levels[k].kernelHeight, expected[k][3]) << k;
    }
    // Ratio 0.95 on 192 x 192: the levels shrink until 38 x 38 (level 40), where a step leaves
    // the size as it is; the five later levels repeat it.
    p.width = p.height = 192;
    p.kernelWidth = p.kernelHeight = 21;
    p.multiScaleRatio = 0.95;
    // 21 * 0.95^45 = 2.09 is still at least 2 and one more step gives 1.98, so levels 0 to 45
    // exist.
    p.levels = BlindDeblurLevelCount(21, 21, 0.95);
    ASSERT_EQ(p.levels, 46);
    std::vector<BlindDeblurLevel> deep(46);
    ASSERT_TRUE(CImageDeblurEngine::PyramidLevels(&p, deep.data()));
    // 192 * 0.95 = 182.4 goes up to 184. Near the end 40 * 0.95 = 38, but 38 * 0.95 = 36.1 is
    // raised to 38 again, which is why the size stops shrinking.
    EXPECT_EQ(deep[1].width, 184);
    EXPECT_EQ(deep[39].width, 40);
    EXPECT_EQ(deep[40].width, 38);
    EXPECT_EQ(deep[45].width, 38);
    EXPECT_EQ(deep[45].kernelWidth, 4);
    // Neighbouring levels may be equal because of the rounding, but a later level must not be
    // larger than the one before it.
    for (int k = 1; k < 46; ++k) {
        EXPECT_LE(deep[k].width, deep[k - 1].width) << k;
        EXPECT_LE(deep[k].kernelWidth, deep[k - 1].kernelWidth) << k;
    }
    // NaN makes ordered comparisons false, so a check that only looks for values outside the range
    // would let it pass; the check has to ask for a ratio inside it.
    for (double ratio : {1.0, 0.0, std::nan("")}) {
        p.multiScaleRatio = ratio;
        EXPECT_FALSE(CImageDeblurEngine::PyramidLevels(&p, deep.data())) << ratio;
    }
}

// The count covers the levels k, from 0, at which the larger kernel side times ratio^k is still at
// least 2. For 27 x 19 and 0.618, 27 * 0.618^5 = 2.43 and the next step gives 1.50, so there are 6
// levels; the side of 19 alone would give 5.
TEST(BlindDeblurPyramid, LevelCountFromKernelAndRatio) {
    const struct {
        int kW, kH;
        double ratio;
        int levels;
    } cases[] = {
        {27, 19, 0.618, 6},
        {9, 9, 0.618, 4},
        {2, 2, 0.618, 1},
        {25, 25, 0.5, 4},
        {1, 1, 0.618, -1},  // a side below 2
        {9, 9, 1.0, -1},
        {9, 9, 0.0, -1},
        {9, 9, 1.5, -1},
        // Within 1e-10 of 1 (up to the largest double below 1): more levels than an int counts,
        // refused; a side of 2 still gives one level.
        {3, 3, 0.9999999999, -1},
        {3, 3, 0.99999999999999989, -1},
        {2, 2, 0.99999999999999989, 1},
        {3, 3, 0.99, 41},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(BlindDeblurLevelCount(c.kW, c.kH, c.ratio), c.levels) << c.kW << " " << c.ratio;
        const std::string output = testing::internal::GetCapturedStdout();
        // A refusal has to say why on the console, and a valid count has to stay silent.
        EXPECT_EQ(output.empty(), c.levels > 0) << output;
    }
    // Shrinking 3 to 2 at this ratio takes about ln(1.5) / 1e-10, some 4.05 billion steps, which
    // an int cannot hold. The message prints the ratio with 17 digits, as a shorter form could
    // round it to 1.
    testing::internal::CaptureStdout();
    BlindDeblurLevelCount(3, 3, 0.9999999999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot deblur: a 3 x 3 kernel and ratio 0.99999999989999999 give more than 2147483647 levels.\n");
}

TEST(BlindDeblurLookup, StoredKernelsFitOrAreLeftOut) {
    const struct {
        int fw, fh, kW, kH;
        double ratio;
        bool used;
    } cases[] = {
        {13, 27, 17, 31, 0.618, true},   // 17 < int(18.7) = 18, 31 < int(39.4) = 39: padded
        {13, 27, 19, 31, 0.618, false},  // 19 >= 18 and 19 > 10
        {21, 9, 35, 13, 0.618, false},   // 35 >= int(30.3) = 30
        {13, 27, 17, 31, 0.95, false},   // the ratio is above 0.9
        {5, 5, 9, 9, 0.618, true},       // small kernels are never too large
        {9, 15, 7, 11, 0.618, true},     // larger than asked: centred and cropped
    };
    for (const auto& c : cases) {
        std::vector<double> stored(static_cast<size_t>(c.fw) * c.fh, 0.0);
        // A single point makes a shift by one cell visible, which a smooth kernel could hide. From
        // 5 x 5 to 9 x 9 it has to move from index 12 to index 40.
        stored[static_cast<size_t>(c.fh / 2) * c.fw + c.fw / 2] = 1.0;  // a centred point
        // Starting from -1 shows padding cells that were not set to zero: each one would pull the
        // sum below 1.
        std::vector<double> out(static_cast<size_t>(c.kW) * c.kH, -1.0);
        EXPECT_EQ(CImageDeblurEngine::FitStoredKernel(stored.data(), c.fw, c.fh, c.kW, c.kH, c.ratio, out.data()),
                  c.used)
            << c.fw << "x" << c.fh << " as " << c.kW << "x" << c.kH;
        if (c.used) {
            double sum = 0.0;
            for (double v : out) sum += v;
            EXPECT_EQ(sum, 1.0);
            EXPECT_EQ(out[static_cast<size_t>(c.kH / 2) * c.kW + c.kW / 2], 1.0);  // still in the middle
        }
    }
}

class BlindDeblurring : public testing::Test {
protected:
    // gtest makes a new fixture object for each test, so startup and shutdown are paired per test
    // and no test relies on an earlier one.
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }

    // A small blurred scene and a record for it.
    BlindDeblurParams Record(int levels) {
        // Both sides are even because the engine refuses odd ones; tests that want a refusal
        // change the sizes afterwards.
        const int w = 64, h = 48;
        scene = kernel_test::SceneTexture(w, h, 3);
        blurred = kernel_test::Blur(scene, w, h, 1, kernel_test::AsymmetricKernel(5, 5), 5, 5);
        output.assign(blurred.size(), -7.0);
        kernel.assign(7 * 7, -7.0);
        // Zeroing the record leaves the deconvolution callback null. The refusal test relies on
        // that, and runs that need a callback have to set it themselves.
        BlindDeblurParams p{};
        // The record holds raw pointers into the fixture's vectors. Calling Record again replaces
        // the blurred picture and its storage, so a record must be used before the next one is
        // made.
        p.image = blurred.data();
        p.width = w;
        p.height = h;
        p.channels = 1;
        p.output = output.data();
        p.kernel = kernel.data();
        p.kernelWidth = p.kernelHeight = 7;
        p.levels = levels;
        p.noiseStrength = 0.005;
        p.modelUnfitStrength = 7.0;
        p.multiScaleRatio = 0.618;
        p.deblurStrength = 0.2;
        p.kernelCutRatio = 1.0 / 15.0;
        return p;
    }

    std::vector<double> scene, blurred, output, kernel;
};

TEST_F(BlindDeblurring, RecordsThatCannotRunAreRefused) {
    const std::vector<double> initial(49, 1.0 / 49);
    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets entry points
        // with different parameters share one signature. Those that take no starting kernel ignore
        // the second argument.
        void (*damage)(BlindDeblurParams*);
        int (*run)(BlindDeblurParams*, const double*);
        const char* message;
    } cases[] = {
        {"no callback", [](BlindDeblurParams*) {},
         [](BlindDeblurParams* p, const double*) { return CImageDeblurEngine::RunMultiScaleBlindDeblur(p); },
         "no deconvolution callback"},
        {"odd width", [](BlindDeblurParams* p) { p->width = 63; },
         [](BlindDeblurParams* p, const double*) { return CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(p); },
         "not even"},
        {"ratio 1", [](BlindDeblurParams* p) { p->multiScaleRatio = 1.0; },
         [](BlindDeblurParams* p, const double*) { return CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(p); },
         "level ratio"},
        {"a picture too small for its kernel", [](BlindDeblurParams* p) { p->height = 8; },
         [](BlindDeblurParams* p, const double*) { return CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(p); },
         "level 0 (64 x 8) is too small for its 7 x 7 kernel; it needs at least 23 x 23"},
        {"a single-scale picture too small for its kernel", [](BlindDeblurParams* p) { p->width = 10; },
         [](BlindDeblurParams* p, const double* k) {
             return CImageDeblurEngine::RunSingleScaleBlindDeblurWithEngine(p, k, 2);
         },
         "level 0 (10 x 48) is too small"},
        {"one level from a kernel", [](BlindDeblurParams* p) { p->levels = 1; },
         [](BlindDeblurParams* p, const double* k) {
             return CImageDeblurEngine::RunMultiScaleBlindDeblurFromKernel(p, k);
         },
         "too few levels"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps one case's damage and output out of the next.
        BlindDeblurParams p = Record(2);
        c.damage(&p);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(&p, initial.data()), -1) << c.what;
        // The return code is the same for all these cases, so the text has to show that the
        // intended check refused. A height of 8, for instance, is even and must be turned down for
        // its size, not its parity.
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(output[0], -7.0) << c.what;  // nothing written
    }
}

// Ratio 0.999999 leaves 64 x 48 as it is: a billion levels of it would need some 22 TiB of
// picture copies.
TEST_F(BlindDeblurring, APyramidLargerThanTheMachineIsRefusedBeforeItIsMade) {
    if (console::MachineMemoryBytes() < 0) GTEST_SKIP() << "the machine's memory cannot be told";
    // 64 * 0.999999 = 63.99994 is raised to 64 again, so no level gets smaller. One plane takes 64
    // * 48 * 8 = 24576 bytes, and a billion of them about 22888 GiB.
    BlindDeblurParams p = Record(1000000000);
    p.multiScaleRatio = 0.999999;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p), -1);
    const std::string output = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The text ends after the leading digits 229 and leaves the rest of the amount open.
    EXPECT_EQ(output.rfind("Cannot deblur: 1000000000 levels of ratio 0.999999 would keep 229", 0), 0u) << output;
    EXPECT_NE(output.find(" GiB of memory is available."), std::string::npos) << output;
    // The local string hides the fixture's buffer of the same name, hence the explicit this.
    EXPECT_EQ(this->output[0], -7.0);
}

TEST_F(BlindDeblurring, ALevelWithoutAKernelStopsTheRoutine) {
    BlindDeblurParams p = Record(1);
    // Filling in place keeps the storage, so the pointer already in the record stays valid and now
    // leads to a black picture.
    std::fill(blurred.begin(), blurred.end(), 0.0);  // no signal to fit a kernel to
    testing::internal::CaptureStdout();
    EXPECT_EQ(CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p), -2);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("no kernel could be estimated"), std::string::npos) << output;
    // The caller's kernel must still hold its markers: a failed level may not leave a partial
    // result there.
    for (double v : kernel) EXPECT_EQ(v, -7.0);

    // The agent passes the failure on and leaves the caller's buffers alone.
    std::vector<double> out(blurred.size(), -3.0), k(49, -3.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CBlindDeconvolutionAgent::Deblur(blurred.data(), 64, 48, 1, out.data(), k.data(), 7, 7, 0.01, 0.618, 0.2,
                                               1.0 / 15.0),
              -2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out[0], -3.0);
    EXPECT_EQ(CBlindDeconvolutionAgent::Deblur(nullptr, 64, 48, 1, out.data(), k.data(), 7, 7, 0.01, 0.618, 0.2, 0.1),
              -1);
}

TEST_F(BlindDeblurring, EveryMemberRunsAndLeavesAUnitKernel) {
    const std::vector<double> initial = kernel_test::AsymmetricKernel(7, 7);
    // Multi-scale entry points get two levels, which the one starting from a kernel requires; the
    // single-scale ones get one.
    const struct {
        const char* name;
        int levels;
        int (*run)(BlindDeblurParams*, const double*);
    } members[] = {
        {"callback", 2,
         [](BlindDeblurParams* p, const double*) {
             p->deconvolve = &CBlindDeconvolutionAgent::DeconvolveChannel;
             return CImageDeblurEngine::RunMultiScaleBlindDeblur(p);
         }},
        {"engine", 2,
         [](BlindDeblurParams* p, const double*) { return CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(p); }},
        {"from kernel", 2,
         [](BlindDeblurParams* p, const double* k) {
             return CImageDeblurEngine::RunMultiScaleBlindDeblurFromKernel(p, k);
         }},
        {"single scale", 1,
         [](BlindDeblurParams* p, const double* k) {
             p->deconvolve = &CBlindDeconvolutionAgent::DeconvolveChannel;
             return CImageDeblurEngine::RunSingleScaleBlindDeblur(p, k, 2);
         }},
        {"single scale, engine", 1,
         [](BlindDeblurParams* p, const double* k) {
             return CImageDeblurEngine::RunSingleScaleBlindDeblurWithEngine(p, k, 2);
         }},
    };
    for (const auto& m : members) {
        BlindDeblurParams p = Record(m.levels);
        testing::internal::CaptureStdout();
        ASSERT_EQ(m.run(&p, initial.data()), 0) << m.name;
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("\t iteration 1 / "), std::string::npos) << m.name;
        double sum = 0.0;
        // The marker -7 would fail the sign check, so this loop also proves that the kernel was
        // written.
        for (double v : kernel) {
            EXPECT_GE(v, 0.0) << m.name;
            sum += v;
        }
        EXPECT_NEAR(sum, 1.0, 1e-9) << m.name;
        for (double v : this->output) ASSERT_TRUE(std::isfinite(v)) << m.name;
    }
}

TEST_F(BlindDeblurring, AgentWorksOnOddPicturesAtEvenSizesAndWritesBackTheirOwnSize) {
    const int w = 41, h = 31;
    const std::vector<double> scene = kernel_test::SceneTexture(w, h, 9);
    const std::vector<double> picture = kernel_test::Blur(scene, w, h, 1, kernel_test::AsymmetricKernel(3, 3), 3, 3);
    // The picture has 41 * 31 = 1271 values; the five spare cells behind them reveal a write at
    // the padded even size.
    std::vector<double> out(picture.size() + 5, -9.0), k(25, -9.0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(CBlindDeconvolutionAgent::Deblur(picture.data(), w, h, 1, out.data(), k.data(), 5, 5, 0.01, 0.618, 0.2,
                                               1.0 / 15.0),
              0);
    // A side of 5 gives 5 * 0.618 = 3.09 at level 1 and 1.91, below 2, after that, so the levels
    // are numbered 0 and 1.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("level 1\n"), std::string::npos);  // two levels
    for (size_t i = 0; i < picture.size(); ++i) ASSERT_NE(out[i], -9.0) << i;
    for (size_t i = picture.size(); i < out.size(); ++i) EXPECT_EQ(out[i], -9.0);  // no more than w x h
}

}  // namespace
