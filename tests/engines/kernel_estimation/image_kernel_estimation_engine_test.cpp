/*
 * Tests kernel estimation from the inside out: first the accumulator that sums the normal
 * equations, then the estimators that return a kernel, then the non-negative fit. The accumulator
 * is compared with direct sums, across thread counts and with recorded hashes. The estimators get
 * a picture and its blur by a known kernel and must return that kernel, or a defined error code.
 * Output buffers are often filled with a marker value first, so that an entry left unwritten is
 * noticed. Tests that change the thread count set it back, because the setting outlives the test.
 */
#include "engines/kernel_estimation/image_kernel_estimation_engine.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engines/kernel_estimation/kernel_estimation_agent.h"
#include "engines/kernel_estimation/non_negative_l1_fit.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/test_images.h"

namespace {

using kernel_test::AsymmetricKernel;
using kernel_test::Blur;
using kernel_test::RelativeError;

// Starts the library before each test and shuts it down afterwards. The fit test at the end is a
// plain TEST and runs without it.
class KernelEstimation : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
};

// Random-looking positive pictures for the accumulator comparison.
std::vector<double> Pattern(size_t n, double phase) {
    std::vector<double> v(n);
    // Values lie between 0.2 and 0.9. Being positive, their products cannot cancel in the sums,
    // which makes a relative tolerance meaningful.
    for (size_t i = 0; i < n; ++i) v[i] = 0.2 + 0.7 * std::fabs(std::sin(0.37 * i + phase) * std::cos(0.011 * i * i));
    return v;
}

TEST_F(KernelEstimation, AccumulatorMatchesTheDirectSumsToRounding) {
    const struct {
        int w, h, channels, kW, kH, mX, mY;
    } cases[] = {
        {23, 19, 1, 3, 5, 4, 6},  // odd sizes
        {20, 17, 3, 4, 3, 2, 2},  // even width, three channels, margins at half the kernel
        {18, 16, 2, 5, 4, 7, 5},
    };
    for (const auto& c : cases) {
        const size_t count = static_cast<size_t>(c.w) * c.h * c.channels;
        // The mask of ones takes the path with a mask while leaving each pixel at full weight; the
        // later accumulator tests pass a null mask.
        const std::vector<double> latent = Pattern(count, 0.3), blurred = Pattern(count, 1.1), mask(count, 1.0);
        const int n = c.kW * c.kH;
        std::vector<double> fastA(static_cast<size_t>(n) * n), fastB(n), directA(fastA.size()), directB(n);
        ImageStackRef l{latent.data(), c.w, c.h, c.channels}, b{blurred.data(), c.w, c.h, c.channels},
            m{mask.data(), c.w, c.h, c.channels};
        // The parameter block takes the address of a pointer for each output, so these need to be
        // named variables that live until the calls are done.
        double *fa = fastA.data(), *fb = fastB.data(), *da = directA.data(), *db = directB.data();
        KernelNormalEquationsParams fast{&l, &b, &m, &fa, &fb, c.kW, c.kH, c.mX, c.mY};
        KernelNormalEquationsParams direct{&l, &b, &m, &da, &db, c.kW, c.kH, c.mX, c.mY};
        ASSERT_EQ(CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&fast), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(CImageKernelEstimationEngine::AccumulateKernelNormalEquationsDirect(&direct), 0);
        const std::string timings = testing::internal::GetCapturedStdout();
        // The direct version prints one line per channel for each entry of one triangle of the
        // symmetric matrix, diagonal included. The 3 x 5 kernel has n = 15 and gives 120 lines;
        // the 4 x 3 kernel with three channels gives 3 * 78 = 234.
        EXPECT_EQ(std::count(timings.begin(), timings.end(), '\n'), c.channels * n * (n + 1) / 2);
        for (size_t i = 0; i < fastA.size(); ++i)
            ASSERT_NEAR(fastA[i], directA[i], 1e-12 * std::fabs(directA[i])) << "entry " << i;
        // The bound scales with the entry itself, so an entry that is exactly zero would have to
        // match exactly.
        for (int t = 0; t < n; ++t) EXPECT_NEAR(fastB[t], directB[t], 1e-12 * std::fabs(directB[t]));
        // Rules out an empty match: had no pixel been summed, both versions would agree on zeros.
        EXPECT_GT(directB[0], 0.0);
    }
}

TEST_F(KernelEstimation, AccumulatorGivesTheSameBitsAtAnyThreadCount) {
    const int w = 64, h = 48, kW = 7, kH = 5, n = kW * kH;
    const std::vector<double> latent = Pattern(w * h * 2, 0.7), blurred = Pattern(w * h * 2, 0.2);
    ImageStackRef l{latent.data(), w, h, 2}, b{blurred.data(), w, h, 2};
    std::vector<std::vector<double>> normals;
    for (int threads : {1, 3, 8}) {
        // The thread count is set for the whole process, so it is put back after the loop for the
        // tests that follow.
        omp_set_num_threads(threads);
        std::vector<double> a(n * n), rhs(n);
        double *pa = a.data(), *pb = rhs.data();
        KernelNormalEquationsParams p{&l, &b, nullptr, &pa, &pb, kW, kH, 8, 6};
        ASSERT_EQ(CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&p), 0);
        // Appending the right-hand side to the matrix lets one comparison cover both: 35 * 35 + 35
        // = 1260 doubles.
        a.insert(a.end(), rhs.begin(), rhs.end());
        normals.push_back(a);
    }
    omp_set_num_threads(omp_get_num_procs());
    // Comparing bytes is stricter than comparing doubles, since 0.0 and -0.0 are equal as numbers
    // but differ in their bits.
    EXPECT_EQ(std::memcmp(normals[0].data(), normals[1].data(), normals[0].size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(normals[0].data(), normals[2].data(), normals[0].size() * sizeof(double)), 0);
}

// Values in [-0.25, 1) from a fixed integer stream (no maths library, so the same bits
// everywhere), some negative so the absolute values matter.
std::vector<double> IntegerPattern(size_t n, uint64_t seed) {
    std::vector<double> v(n);
    for (double& x : v) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps 53 bits, as many as a double holds exactly, and the divisor is 2 to the
        // power 53, so the quotient lies in [0, 1). Scaling by 1.25 and subtracting 0.25 moves it
        // to the stated range.
        x = static_cast<double>(seed >> 11) / 9007199254740992.0 * 1.25 - 0.25;
    }
    return v;
}

// The start value is a parameter so that calls can be chained: the hash of one vector becomes the
// start for the next, and the result depends on both and on their order.
uint64_t Fnv1a(const std::vector<double>& values, uint64_t hash = 14695981039346656037ULL) {
    for (double v : values) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        // The bytes are taken in memory order, so the recorded hashes hold for machines that store
        // doubles with the same byte order.
        for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
    }
    return hash;
}

// The normal equations keep the exact bits they were recorded with, whatever vector unit the
// accumulator's loops are compiled for: long and short runs of rows, kernels wider and narrower
// than a vector, one to three channels.
TEST_F(KernelEstimation, AccumulatorKeepsItsRecordedBits) {
    // A hash admits no rounding tolerance. Adding the same products in another order usually
    // changes the last bits and fails here, even where the comparison with the direct sums still
    // passes.
    const struct {
        int w, h, channels, kW, kH, mX, mY;
        uint64_t hash;
    } cases[] = {
        {97, 83, 3, 25, 19, 13, 10, 4379111331156923536ULL},   // many rows, a kernel wider than 16
        {40, 37, 1, 6, 4, 3, 2, 7759114127027594297ULL},       // even kernel sides, margins at half the kernel
        {30, 12, 2, 3, 2, 5, 4, 8737010415080358403ULL},       // a few rows per displacement
        {50, 9, 1, 17, 1, 9, 3, 11124001147820782800ULL},      // three rows, one kernel row
        {120, 100, 1, 7, 9, 32, 41, 16187412902056976391ULL},  // the estimator's own margins
    };
    for (const auto& c : cases) {
        const size_t count = static_cast<size_t>(c.w) * c.h * c.channels;
        const std::vector<double> latent = IntegerPattern(count, 3), blurred = IntegerPattern(count, 5);
        const int n = c.kW * c.kH;
        // Starting from 9 shows that the accumulator overwrites its outputs; adding onto the old
        // contents or skipping an entry would change the hash.
        std::vector<double> a(static_cast<size_t>(n) * n, 9.0), rhs(n, 9.0);
        ImageStackRef l{latent.data(), c.w, c.h, c.channels}, b{blurred.data(), c.w, c.h, c.channels};
        double *pa = a.data(), *pb = rhs.data();
        KernelNormalEquationsParams p{&l, &b, nullptr, &pa, &pb, c.kW, c.kH, c.mX, c.mY};
        ASSERT_EQ(CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&p), 0);
        // The matrix is hashed first and the right-hand side continues from it; the recorded
        // numbers depend on that order.
        EXPECT_EQ(Fnv1a(rhs, Fnv1a(a)), c.hash) << c.w << " x " << c.h << ", kernel " << c.kW << " x " << c.kH;
    }
}

TEST_F(KernelEstimation, AccumulatorLeavesZerosWhenTheMarginsAreTooSmall) {
    const std::vector<double> plane = Pattern(100, 0.5);
    std::vector<double> a(9, 7.0), rhs(3, 7.0);
    ImageStackRef l{plane.data(), 10, 10, 1};
    double *pa = a.data(), *pb = rhs.data();
    KernelNormalEquationsParams p{&l, &l, nullptr, &pa, &pb, 3, 1, 0, 0};  // marginX 0 < 3 / 2
    // Too small a margin is no error to the accumulator: it returns 0 and clears the 3 x 3 matrix
    // and the right-hand side. A caller has to recognise the empty system by its zeros.
    EXPECT_EQ(CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&p), 0);
    EXPECT_EQ(a, std::vector<double>(9, 0.0));
    EXPECT_EQ(rhs, std::vector<double>(3, 0.0));
}

// Sparse bright points on black: every blurred pixel shows the kernel, in its orientation.
std::vector<double> PointSources(int w, int h) {
    std::vector<double> p(static_cast<size_t>(w) * h, 0.0);
    // Rows are 17 apart and points within a row 19 apart, wider than the 5 x 4 kernel, so the
    // blurred copies do not overlap. The start column changes with the row: row 3 starts at 8, row
    // 20 at 11 and row 37 at 7.
    for (int y = 3; y < h; y += 17)
        for (int x = 5 + (y % 7); x < w; x += 19) p[static_cast<size_t>(y) * w + x] = 1.0;
    return p;
}

TEST_F(KernelEstimation, EveryVariantGivesTheKernelInItsConvolutionOrientation) {
    const int kW = 5, kH = 4, w = 120, h = 110;
    // The kernel has no symmetry and unequal sides, so a flipped or transposed estimate would miss
    // the error bound.
    const std::vector<double> truth = AsymmetricKernel(kW, kH);
    const std::vector<double> latent = PointSources(w, h), blurred = Blur(latent, w, h, 1, truth, kW, kH);
    using Estimate = int (*)(const std::vector<double>&, const std::vector<double>&, double*);
    // Lambdas without captures convert to plain function pointers. They can still read w, h, kW
    // and kH because those are const ints with constant initialisers; making one of them a runtime
    // value would no longer compile.
    const struct {
        const char* name;
        Estimate run;
    } variants[] = {
        {"whole picture",
         [](const std::vector<double>& b, const std::vector<double>& l, double* k) {
             return CImageKernelEstimationEngine::EstimateBlurKernel(b.data(), l.data(), w, h, 1, nullptr, kW, kH, k,
                                                                     0.01, 1e-6);
         }},
        {"narrow border",
         [](const std::vector<double>& b, const std::vector<double>& l, double* k) {
             return CKernelEstimationAgent::EstimateKernel(b.data(), l.data(), w, h, 1, nullptr, kW, kH, k, 0.01, 1e-6);
         }},
        {"patch matrix",
         [](const std::vector<double>& b, const std::vector<double>& l, double* k) {
             return CImageKernelEstimationEngine::EstimateBlurKernelFromPatches(b.data(), l.data(), w, h, 0, nullptr,
                                                                                kW, kH, k, 1e-6);
         }},
        {"coarse to fine",
         [](const std::vector<double>& b, const std::vector<double>& l, double* k) {
             return CImageKernelEstimationEngine::EstimateBlurKernelMultiScale(b.data(), l.data(), w, h, 0, nullptr, kW,
                                                                               kH, k, 1e-5, 1e-6);
         }},
        {"coarse to fine, all channels",
         [](const std::vector<double>& b, const std::vector<double>& l, double* k) {
             return CImageKernelEstimationEngine::EstimateBlurKernelMultiScaleAllChannels(
                 b.data(), l.data(), w, h, 1, nullptr, kW, kH, k, 1e4, 1e-6);
         }},
    };
    // The coarse-to-fine variants scale the data by their weight once more (the all-channels one
    // on top of the whole-picture scale), hence their own weights here.
    for (const auto& v : variants) {
        // The marker -1 cannot pass for an estimate, as a variant that wrote nothing would fail
        // the sum check.
        std::vector<double> kernel(truth.size(), -1.0);
        ASSERT_EQ(v.run(blurred, latent, kernel.data()), 0) << v.name;
        double sum = 0.0;
        for (double value : kernel) sum += value;
        // Each variant has to return a kernel already normalised to unit sum, so the comparison
        // with truth needs no scaling.
        EXPECT_NEAR(sum, 1.0, 1e-12) << v.name;
        EXPECT_LT(RelativeError(kernel.data(), truth), 0.05) << v.name;
    }
}

TEST_F(KernelEstimation, RecoversAMotionKernelFromANoisyTexturedPicture) {
    const int kW = 11, kH = 11, w = 200, h = 200;
    const std::vector<double> truth = AsymmetricKernel(kW, kH);
    const std::vector<double> sharp = kernel_test::SceneTexture(w, h);
    std::vector<double> blurred = Blur(sharp, w, h, 1, truth, kW, kH);
    // Noise goes into the blurred picture alone, after the blur. The latent picture stays exact,
    // so the error measured below comes from noise in the observations and from the
    // regularisation.
    kernel_test::AddRelativeNoise(blurred, 0.005);
    std::vector<double> kernel(truth.size());
    ASSERT_EQ(CImageKernelEstimationEngine::EstimateBlurKernel(blurred.data(), sharp.data(), w, h, 1, nullptr, kW, kH,
                                                               kernel.data(), 0.8, 0.02),
              0);
    const double error = RelativeError(kernel.data(), truth);
    std::printf("relative L2 error of the kernel from a noisy textured picture: %.4f\n", error);
    EXPECT_LT(error, 0.15);  // reaches 0.089 with the weights of the HDR kernel tools
}

TEST_F(KernelEstimation, MarginsDecideWhetherAnyPixelIsFitted) {
    // A 15 x 15 kernel: margins 68 (whole picture) and 30 (narrow border).
    const int kW = 15, kH = 15;
    std::vector<double> kernel(kW * kH);
    // A margin is taken off both sides: 136 - 2 * 68 and 60 - 2 * 30 leave nothing and give -2,
    // while 137 and 61 leave a single pixel and are accepted. One pixel cannot determine 225
    // kernel samples, so the return code is checked there and not the kernel.
    const struct {
        int size;
        bool narrow;
        int result;
    } cases[] = {{136, false, -2}, {137, false, 0}, {60, true, -2}, {61, true, 0}};
    for (const auto& c : cases) {
        const std::vector<double> latent = Texture(c.size, c.size, 1);
        std::vector<double> blurred = Blur(latent, c.size, c.size, 1, AsymmetricKernel(kW, kH), kW, kH);
        testing::internal::CaptureStdout();
        const int result =
            c.narrow ? CImageKernelEstimationEngine::EstimateBlurKernelNarrowBorder(
                           blurred.data(), latent.data(), c.size, c.size, 1, nullptr, kW, kH, kernel.data(), 0.8, 0.02)
                     : CImageKernelEstimationEngine::EstimateBlurKernel(blurred.data(), latent.data(), c.size, c.size,
                                                                        1, nullptr, kW, kH, kernel.data(), 0.8, 0.02);
        // Collected before the checks, so that stdout is restored and the text can be shown with a
        // failure.
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.size << " " << output;
        if (c.result == -2) {
            // The message has to name the margin that was applied, which also proves that the two
            // entry points use different ones.
            EXPECT_NE(output.find("leaves no pixel inside margins of " + std::to_string(c.narrow ? 30 : 68)),
                      std::string::npos)
                << output;
        }
    }
}

TEST_F(KernelEstimation, ZeroKernelsAreReportedNeverNormalisedIntoNan) {
    const int w = 60, h = 60, kW = 3, kH = 3;
    const std::vector<double> latent = Texture(w, h, 1), black(latent.size(), 0.0);
    const std::vector<double> blurred = Blur(latent, w, h, 1, AsymmetricKernel(kW, kH), kW, kH);
    const struct {
        const char* what;
        // The cases point at the pictures above instead of copying them; one black plane serves as
        // the blurred picture in one case and as the latent picture in another.
        const std::vector<double>* blurred;
        const std::vector<double>* latent;
        double weight;
        const char* message;
    } cases[] = {
        {"black blurred picture", &black, &latent, 0.8, "the data scale is not a number"},
        {"weight 0", &blurred, &latent, 0.0, "the data scale is not a number"},
        {"black latent picture", &blurred, &black, 0.8, "Cannot estimate the kernel"},
    };
    for (const auto& c : cases) {
        // The marker 5 shows that a refused call still writes the kernel: the caller finds zeros,
        // not old contents or NaN.
        std::vector<double> kernel(kW * kH, 5.0);
        testing::internal::CaptureStdout();
        const int result = CImageKernelEstimationEngine::EstimateBlurKernel(
            c.blurred->data(), c.latent->data(), w, h, 1, nullptr, kW, kH, kernel.data(), c.weight, 0.02);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -3) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
        for (double v : kernel) EXPECT_EQ(v, 0.0) << c.what;
    }
}

TEST(NonNegativeL1Fit, DropsClearlyNegativeCoefficientsAndSolvesAgain) {
    // Least squares gives (1, -1, -0.0005): the second is dropped and the first re-solved alone
    // (0.5); the third, only slightly negative, is not dropped and comes out 0.
    const std::vector<double> normal = {2, 1, 0, 1, 2, 0, 0, 0, 1}, rhs = {1, -1, -0.0005};
    // The same zero matrix fills both remaining matrix arguments, so the solution follows from
    // normal and rhs alone.
    const std::vector<double> none(9, 0.0);
    std::vector<double> x(3, 9.0);
    ASSERT_EQ(SolveNonNegativeL1(normal.data(), rhs.data(), none.data(), none.data(), 3, 1e-9, x.data()), 0);
    // Without the second unknown the first equation is 2 * x = 1, hence 0.5; keeping the first
    // solution and merely cutting off the negative value would have left 1.
    EXPECT_NEAR(x[0], 0.5, 1e-9);
    // Exact comparisons: a dropped or slightly negative coefficient is returned as a true zero,
    // not as a small remainder.
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(x[2], 0.0);
}

}  // namespace
