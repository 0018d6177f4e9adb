/*
 * Checks the layers around the engines: the servant that pads and crops pictures, the entry that
 * prepares kernels and runs channels and ringing layers, and the agents that check arguments and
 * fit layer weights. Most results are compared exactly with the same computation assembled from
 * smaller calls. A parameter record carries the buffers, and its pad mode decides whether a
 * padding is kept for a later call. The tests that deconvolve pictures run between system startup
 * and shutdown.
 */
#include "engines/deconvolution/image_deconvolution_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "engines/deconvolution/deconv_agent.h"
#include "engines/deconvolution/deconvolution_servant.h"
#include "foundation/malloc_array.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/test_images.h"

namespace {

// With the smooth border each side grows by four kernel sizes and is then rounded up to even: 100
// + 4 x 7 = 128, and 9 + 4 x 3 = 21 becomes 22. Without it only the rounding applies, so 7 x 5
// becomes 8 x 6.
TEST(DeconvolutionServant, PadsToEvenSizesAndSmoothBordersAndCropsBack) {
    const struct {
        int w, h, kW, kH, edge, paddedW, paddedH;
    } cases[] = {
        {100, 80, 7, 7, 1, 128, 108},  // a 5 x 5 kernel after its zero border
        {7, 5, 3, 3, 0, 8, 6},
        {9, 6, 3, 3, 1, 22, 18},
    };
    for (const auto& c : cases) {
        const std::vector<double> image = Texture(c.w, c.h, 3);
        DeconvPadParams pad{image.data(), nullptr, nullptr, c.w, c.h, 3, 0, 0, c.kW, c.kH, c.edge};
        ASSERT_EQ(CDeconvolutionServant::PadForDeconvolution(&pad), 0);
        // The target starts as null and the call allocates it; from here on the wrapper owns and
        // frees it.
        MallocArray<double> padded(pad.target);
        EXPECT_EQ(pad.targetWidth, c.paddedW);
        EXPECT_EQ(pad.targetHeight, c.paddedH);
        if (!c.edge) {  // the last column and row repeated
            // Column 7 of the first row is new and repeats column 6; row 5 is new and repeats row
            // 4, checked at column 3.
            EXPECT_EQ(padded[7], image[6]);
            EXPECT_EQ(padded[5 * 8 + 3], image[4 * 7 + 3]);
        }
        std::vector<double> back(image.size());
        // Cropping uses the same record with the roles swapped: the padded plane is the source,
        // and the target size is the original one.
        DeconvPadParams crop{padded.get(), back.data(), nullptr, c.paddedW, c.paddedH, 3, c.w, c.h, 0, 0, 0};
        ASSERT_EQ(CDeconvolutionServant::CropDeconvolved(&crop), 0);
        // Odd sizes without a border crop back at (0, 0); the smooth border keeps the picture in
        // its centre.
        EXPECT_EQ(back, image) << c.w << " x " << c.h;
    }
}

// A kernel of 19 x 7 near the reference is blended with the replacement, which is one column
// wider, and leaves as 22 x 9 including the zero border. Any other kernel is only normalised and
// bordered.
TEST(ImageDeconvolutionEntry, SubstitutesTheBuiltInKernelOnlyForAClose19By7Kernel) {
    std::vector<double> reference(CImageDeconvolutionEntry::kReferenceKernel,
                                  CImageDeconvolutionEntry::kReferenceKernel + 133);
    double sum = 0.0, replacementSum = 0.0;
    for (double v : reference) sum += v;
    for (double v : CImageDeconvolutionEntry::kReplacementKernel) replacementSum += v;
    EXPECT_EQ(sum, 3585.0);
    EXPECT_NEAR(replacementSum, 1.0002, 1e-12);

    std::vector<double> unit = reference;
    for (double& v : unit) v /= 3585.0;
    std::vector<double> prepared;
    int w = 0, h = 0;
    ASSERT_EQ(CImageDeconvolutionEntry::PrepareKernel(unit.data(), 19, 7, &prepared, &w, &h), 0);
    EXPECT_EQ(w, 22);
    EXPECT_EQ(h, 9);
    // Inside the zero border: (reference, its column 19 zero) + 2 x 3585 x replacement, normalised.
    const double total = 3585.0 + 2.0 * 3585.0 * replacementSum;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 20; ++x) {
            const double expected = ((x < 19 ? reference[y * 19 + x] : 0.0) +
                                     2.0 * 3585.0 * CImageDeconvolutionEntry::kReplacementKernel[y * 20 + x]) /
                                    total;
            // The offset of one row and one column steps over the zero border of the 22-wide
            // result.
            EXPECT_NEAR(prepared[(y + 1) * 22 + x + 1], expected, 1e-15) << x << ", " << y;
        }
    for (int x = 0; x < 22; ++x) EXPECT_EQ(prepared[x], 0.0);

    // Far from the reference (d >= 3): only normalised; a 7 x 19 kernel is never examined.
    std::vector<double> far = unit;
    // The shift is 3.1 at the scale of the reference, just beyond the limit of 3. Width 21 then
    // shows that the kernel kept its 19 columns, where a blend would give 22.
    far[0] += 3.1 / 3585.0;
    ASSERT_EQ(CImageDeconvolutionEntry::PrepareKernel(far.data(), 19, 7, &prepared, &w, &h), 0);
    EXPECT_EQ(w, 21);
    double preparedSum = 0.0;
    for (double v : prepared) preparedSum += v;
    EXPECT_NEAR(preparedSum, 1.0, 1e-12);
    // The sample count is 133 here too, so the decision has to look at width and height and not at
    // the length.
    ASSERT_EQ(CImageDeconvolutionEntry::PrepareKernel(unit.data(), 7, 19, &prepared, &w, &h), 0);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(prepared[1 * 9 + 1], unit[0]);

    // A kernel summing to 0 cannot be normalised, so it is refused with a message instead of being
    // divided by zero.
    const std::vector<double> zero(133, 0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CImageDeconvolutionEntry::PrepareKernel(zero.data(), 19, 7, &prepared, &w, &h), -2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("sum to 0"), std::string::npos);
}

// Starts and stops the system around each test, so that no test depends on another having run. The
// kernel sums to 1 and its last row is lighter than the others, so it is not symmetric from top to
// bottom.
class DeconvolutionOfImages : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }

    static constexpr int w = 40, h = 30;
    const std::vector<double> image = Texture(w, h, 3);
    const std::vector<double> kernel = {0.1, 0.2, 0.1, 0.1, 0.2, 0.1, 0.05, 0.1, 0.05};
};

TEST_F(DeconvolutionOfImages, AgentChecksItsBuffersInOrderAndPassesResultsOn) {
    std::vector<double> out(image.size());
    // Each row supplies one more buffer than the row before. The first row lacks all three and
    // still reports only the input, which fixes the order of the checks.
    const struct {
        const double* in;
        double* out;
        const double* kernel;
        const char* message;
    } cases[] = {
        {nullptr, nullptr, nullptr, "inputData cannot be NULL.\n"},
        {image.data(), nullptr, nullptr, "outputData cannot be NULL.\n"},
        {image.data(), out.data(), nullptr, "kernelData cannot be NULL.\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CDeconvAgent::Deconvolve(c.in, c.out, w, h, 3, c.kernel, 3, 3, 0.01, 1.0, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // A kernel larger than the padded image is a failure, not 0.
    const std::vector<double> huge(61 * 61, 1.0 / (61 * 61));
    testing::internal::CaptureStdout();
    // Boundary type 0 matters here: type 1 would widen the plane by four kernel widths, more than
    // enough for a 61 x 61 kernel to fit.
    EXPECT_LT(CDeconvAgent::Deconvolve(image.data(), out.data(), 8, 8, 1, huge.data(), 61, 61, 0.01, 1.0, 0), 0);
    testing::internal::GetCapturedStdout();
    // Mode 3 deconvolves nothing: the output keeps what it held.
    std::fill(out.begin(), out.end(), 0.25);
    EXPECT_EQ(CDeconvAgent::DeconvolveMode3(image.data(), out.data(), w, h, 3, kernel.data(), 3, 3, 0.01, 1.0), 0);
    EXPECT_EQ(out, std::vector<double>(image.size(), 0.25));
}

TEST_F(DeconvolutionOfImages, KeptPaddingGivesTheSameResultAsPaddingAgain) {
    std::vector<double> fresh(image.size()), reused(image.size());
    // The first call stores the padded image and its size in this record, and the second call
    // reads them back from it. The record must therefore be the same object in both calls.
    NonBlindDeconvParams record{
        image.data(), fresh.data(), kernel.data(), w, h, 3, 3, 3, 0.00001, 20.0, 1, nullptr, 0, 0, PadComputeAndKeep};
    ASSERT_EQ(CImageDeconvolutionEntry::Deconvolve(&record, 1), 0);
    // The kept padding belongs to the caller. The wrapper has to live until the last call that
    // reuses the plane.
    MallocArray<double> padding(record.paddedImage);
    ASSERT_TRUE(padding);
    EXPECT_EQ(record.paddedWidth, w + 4 * 5);  // the bordered 5 x 5 kernel
    // A second output buffer keeps the first result for the comparison.
    record.output = reused.data();
    record.padMode = PadReuse;
    ASSERT_EQ(CImageDeconvolutionEntry::Deconvolve(&record, 1), 0);
    EXPECT_EQ(fresh, reused);
}

// The agent returns the plain result and the layers separately: out is not corrected by them. The
// layers lie one after the other in a single buffer of 2 * n values.
TEST_F(DeconvolutionOfImages, RingingLayersUseTheirFactorsAndAreMadeOrthogonal) {
    const size_t n = image.size();
    std::vector<double> out(n), layers(2 * n);
    ASSERT_EQ(CDeconvAgent::DeconvolveWithRingingLayers(image.data(), out.data(), layers.data(), w, h, 3, kernel.data(),
                                                        3, 3, 2, 2.0, 0.02, 1.0, 1),
              0);
    // The same computation written out: plain result, padding kept, raw layers at 4x and 8x the
    // weight, the second made orthogonal to the first.
    std::vector<double> plain(n), raw0(n), raw1(n);
    // The agent rescales its arguments before they reach the record: weight 0.02 arrives as 0.02 /
    // 2000 and the value 1.0 as 20.0.
    NonBlindDeconvParams record{
        image.data(),     plain.data(), kernel.data(), w, h, 3, 3, 3, 0.02 / 2000, 20.0, 1, nullptr, 0, 0,
        PadComputeAndKeep};
    ASSERT_EQ(CImageDeconvolutionEntry::Deconvolve(&record, 1), 0);
    MallocArray<double> padding(record.paddedImage);
    record.padMode = PadReuse;
    ASSERT_EQ(CImageDeconvolutionEntry::ComputeRingingLayer(&record, 4.0, raw0.data()), 0);
    ASSERT_EQ(CImageDeconvolutionEntry::ComputeRingingLayer(&record, 8.0, raw1.data()), 0);
    // The second layer becomes raw0 - kk / ki * raw1, whose product with raw0 is kk - kk / ki * ki
    // = 0. With kk 2 and ki 4 half of raw1 is subtracted, and 2 - 0.5 x 4 = 0.
    double kk = 0.0, ki = 0.0;
    for (size_t i = 0; i < n; ++i) {
        kk += raw0[i] * raw0[i];
        ki += raw0[i] * raw1[i];
    }
    EXPECT_EQ(out, plain);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(layers[i], raw0[i]) << i;
        ASSERT_NEAR(layers[n + i], raw0[i] - kk / ki * raw1[i], 1e-12) << i;
    }
    double layerEnergy = 0.0;
    for (size_t i = 0; i < n; ++i) layerEnergy += raw0[i] * raw0[i];
    // Layers of zeros would pass much of the comparison without proving anything.
    EXPECT_GT(layerEnergy, 0.0);
}

// A picture with a flat rectangle in every channel, so that the smooth-region maps are not empty,
// and an asymmetric 3 x 3 kernel.
class RingingLayersOfAPicture : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }

    // For 96 x 80 the flat area covers columns 19 to 76 and rows 20 to 63. Channels are stored as
    // whole planes one after the other, with the values 0.3, 0.5 and 0.7 in three channels.
    static std::vector<double> Picture(int w, int h, int channels) {
        std::vector<double> p = Texture(w, h, channels);
        for (int c = 0; c < channels; ++c)
            for (int y = h / 4; y < h - h / 5; ++y)
                for (int x = w / 5; x < w - w / 5; ++x) p[(static_cast<size_t>(c) * h + y) * w + x] = 0.3 + 0.2 * c;
        return p;
    }
    // Sizes and clears the output, then points the record at it. The record holds plain pointers,
    // so image, output and fixture have to outlive it, and the output must not be resized while it
    // is in use.
    NonBlindDeconvParams Record(const std::vector<double>& image, std::vector<double>* out, int w, int h, int channels,
                                int boundaryType) const {
        out->assign(image.size(), 0.0);
        return NonBlindDeconvParams{image.data(), out->data(), kernel.data(), w,       h, channels, 3, 3,
                                    0.00002,      20.0,        boundaryType,  nullptr, 0, 0,        0};
    }

    const std::vector<double> kernel = {0.05, 0.1, 0.05, 0.1, 0.3, 0.2, 0.0, 0.15, 0.05};
};

// The cases cover all layers in use, some skipped on an odd-sized single channel, and none at all,
// where the driver has to return the plain result.
TEST_F(RingingLayersOfAPicture, DriverEqualsPaddingEachLayerAfreshWithItsOwnKernel) {
    const struct {
        int w, h, channels, boundaryType;
        double weights[4];
    } cases[] = {
        {96, 80, 3, 1, {0.3, -0.2, 0.5, 1.0}},
        {95, 81, 1, 0, {0.0, 0.7, 1e-11, 0.4}},
        {90, 77, 3, 1, {0.0, 0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        const std::vector<double> image = Picture(c.w, c.h, c.channels);
        std::vector<double> driven, expected;
        const NonBlindDeconvParams record = Record(image, &driven, c.w, c.h, c.channels, c.boundaryType);
        ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveAndRemoveRinging(&record, 1, c.weights, false), 0);

        // Written out: the plain result, then every layer deconvolving the given kernel on its own
        // padding and its own maps, subtracted once all are made.
        NonBlindDeconvParams plain = Record(image, &expected, c.w, c.h, c.channels, c.boundaryType);
        ASSERT_EQ(CImageDeconvolutionEntry::Deconvolve(&plain, 1), 0);
        std::vector<std::vector<double>> layers(4);
        const double factors[4] = {2.0, 4.0, 8.0, 16.0};
        for (int k = 0; k < 4; ++k) {
            // Follows the driver's limit: in the second case 0.0 and 1e-11 drop out, leaving
            // factors 4 and 16. A skipped layer stays an empty vector, so the subtraction below
            // passes over it.
            if (!(std::fabs(c.weights[k]) > 1e-10)) continue;
            layers[k].resize(image.size());
            ASSERT_EQ(CImageDeconvolutionEntry::ComputeRingingLayer(&plain, factors[k], layers[k].data()), 0);
        }
        for (int k = 0; k < 4; ++k)
            for (size_t i = 0; i < layers[k].size(); ++i) expected[i] -= c.weights[k] * layers[k][i];
        EXPECT_EQ(driven, expected) << c.w << " x " << c.h;
    }

    // The layers no longer reuse the plain deconvolution's padding (made for the kernel with its
    // zero border): that gives other layers.
    const std::vector<double> image = Picture(96, 80, 3);
    std::vector<double> out, layer(image.size()), reused(image.size());
    NonBlindDeconvParams record = Record(image, &out, 96, 80, 3, 1);
    ASSERT_EQ(CImageDeconvolutionEntry::ComputeRingingLayer(&record, 4.0, layer.data()), 0);
    // This padding is made for the bordered 5 x 5 kernel and is 96 + 4 x 5 = 116 wide, while the 3
    // x 3 kernel itself asks for 108.
    record.padMode = PadComputeAndKeep;
    ASSERT_EQ(CImageDeconvolutionEntry::Deconvolve(&record, 1), 0);
    MallocArray<double> bordered(record.paddedImage);
    record.padMode = PadReuse;
    ASSERT_EQ(CImageDeconvolutionEntry::ComputeRingingLayer(&record, 4.0, reused.data()), 0);
    EXPECT_NE(layer, reused);
}

// The first call fills the share with one map per channel and the sizes they belong to; later
// calls take the maps only if those sizes match.
TEST_F(RingingLayersOfAPicture, SharedMapsAreTakenOnlyForTheSizesTheyWereMadeFor) {
    const std::vector<double> image = Picture(96, 80, 3);
    std::vector<double> fresh, shared, unweighted;
    NonBlindDeconvParams record = Record(image, &fresh, 96, 80, 3, 1);
    ChannelDeconvolutionShare share;
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveChannels(&record, &share), 0);
    ASSERT_EQ(share.maps.size(), 3u);
    EXPECT_EQ(share.paddedWidth, 96 + 4 * 3);
    EXPECT_EQ(share.kernelWidth, 3);
    ASSERT_EQ(share.maps[0].size(), static_cast<size_t>(108) * 92);
    // Entries of 1 mark smooth samples. Without a fair number of them, clearing the maps below
    // would change nothing and the test would be empty.
    EXPECT_GT(std::count(share.maps[0].begin(), share.maps[0].end(), 1.0), 100);

    // Empty maps of the right sizes are taken: the result is that of no local prior.
    for (std::vector<double>& map : share.maps) std::fill(map.begin(), map.end(), 0.0);
    shared.assign(image.size(), 0.0);
    record.output = shared.data();
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveChannels(&record, &share), 0);
    NonBlindDeconvParams noPrior = Record(image, &unweighted, 96, 80, 3, 1);
    noPrior.localPriorWeight = 0.0;
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveChannels(&noPrior), 0);
    EXPECT_EQ(shared, unweighted);
    EXPECT_NE(shared, fresh);

    // Made for another kernel size: computed again (and replaced).
    share.kernelWidth = 5;
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveChannels(&record, &share), 0);
    EXPECT_EQ(shared, fresh);
    EXPECT_EQ(share.kernelWidth, 3);
}

// Times differ from run to run, so they are replaced by a fixed mark before comparing. Weights of
// 0 print nothing, which leaves the layers of factors 2 and 16 and 13 lines in all.
TEST_F(RingingLayersOfAPicture, DriverPrintsATimingLinePerStage) {
    const std::vector<double> image = Picture(40, 32, 3);
    std::vector<double> out;
    const NonBlindDeconvParams record = Record(image, &out, 40, 32, 3, 1);
    const double weights[4] = {0.3, 0.0, 0.0, 0.5};
    testing::internal::CaptureStdout();
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveAndRemoveRinging(&record, 1, weights, false), 0);
    // With the last argument false the driver has to stay silent.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    ASSERT_EQ(CImageDeconvolutionEntry::DeconvolveAndRemoveRinging(&record, 1, weights, true), 0);
    const std::string lines = std::regex_replace(testing::internal::GetCapturedStdout(),
                                                 std::regex("Computational time [0-9]+\\.[0-9]+\\."), "T.");
    std::string expected = "Deconvolution: padding the image...\t Done. T.\n";
    for (int c = 1; c <= 3; ++c) expected += "Deconvolution: channel " + std::to_string(c) + " of 3...\t Done. T.\n";
    for (const char* factor : {"2", "16"}) {
        const std::string label = std::string("Ringing layer of factor ") + factor;
        if (factor[0] == '2') expected += label + ": padding the image...\t Done. T.\n";  // the others reuse it
        for (int c = 1; c <= 3; ++c) expected += label + ": channel " + std::to_string(c) + " of 3...\t Done. T.\n";
        expected += label + ": smoothing the differences...\t Done. T.\n";
    }
    EXPECT_EQ(lines, expected);
}

TEST(DeconvolutionAgent, RingingLayerWeights) {
    const int w = 12, h = 9;
    const std::vector<double> target = Texture(w, h, 1), layer = AsymmetricPlanes(w, h, 1);
    double single = 0.0, fitted = 0.0;
    ASSERT_EQ(CDeconvAgent::FitSingleRingingLayerWeight(target.data(), layer.data(), &single, w, h, 1), 0);
    ASSERT_EQ(CDeconvAgent::FitRingingLayerWeights(target.data(), layer.data(), &fitted, w, h, 1, 1), 0);
    // With one layer the general fit has to agree with the single-layer formula. The tolerance is
    // relative to the weight, and the check for a nonzero weight keeps two zeros from passing as
    // agreement.
    EXPECT_NEAR(fitted, single, 1e-9 * std::fabs(single));
    EXPECT_NE(single, 0.0);
    // A constant layer has no gradient to fit against. The call still succeeds, and it overwrites
    // the earlier nonzero weight with 0.
    const std::vector<double> flat(w * h, 0.5);
    testing::internal::CaptureStdout();
    ASSERT_EQ(CDeconvAgent::FitSingleRingingLayerWeight(target.data(), flat.data(), &single, w, h, 1), 0);
    EXPECT_EQ(single, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The ringing layer has no gradient: its weight is 0.\n");
}

TEST(DeconvolutionAgent, CopyPatchGridStridesThroughCells) {
    // Two grid rows of three cells of four values; take two cells from cell 1, three values each
    // from offset 1.
    std::vector<double> src(24);
    for (int i = 0; i < 24; ++i) src[i] = i;
    // The start value -1 does not occur in the source, so a slot left unwritten would show.
    std::vector<double> dst(12, -1.0);
    ASSERT_EQ(CDeconvAgent::CopyPatchGrid(src.data(), 4, 3, dst.data(), 3, 2, 2, 1, 1), 0);
    // A grid row is 3 x 4 = 12 values long. Cell 1 starts at 4, so offset 1 gives 5, 6, 7; cell 2
    // gives 9, 10, 11; the second row repeats this 12 further on, from 17.
    EXPECT_EQ(dst, (std::vector<double>{5, 6, 7, 9, 10, 11, 17, 18, 19, 21, 22, 23}));
}

}  // namespace
