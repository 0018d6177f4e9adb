/*
 * Runs the fixed-schedule deconvolution and the two alternative TV solvers on planes whose answer
 * is known in advance. A test gives the engine a plane size, then a matrix built from per-pixel
 * kernels, blurs a texture with Reconvolve and hands the result back as input or right-hand side.
 * The order matters, since without a matrix the solve is refused. The fixed schedule prints one
 * line per level, so stdout is captured around it, either to check the lines or to keep them out
 * of the test log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/image_differences.h"
#include "tests/support/test_images.h"

namespace {

// An engine for a w x h plane whose every pixel blurs with the row kernel (0.2, 0.6, 0.2).
struct BlurredEngine {
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    int w, h;
    BlurredEngine(int width, int height, bool identity = false) : w(width), h(height) {
        engine.Initialize(nullptr, w, h);
        std::vector<double> grid(static_cast<size_t>(w) * h * 3, 0.0);
        for (int p = 0; p < w * h; ++p) {
            // The grid holds three taps per pixel, so pixel p owns entries 3p to 3p + 2 with its
            // centre at 3p + 1. Both settings sum to 1: 0.2 + 0.6 + 0.2, or a lone 1 in the
            // centre.
            grid[p * 3 + 1] = identity ? 1.0 : 0.6;
            grid[p * 3] = grid[p * 3 + 2] = identity ? 0.0 : 0.2;
        }
        engine.SetBlurMatrixFromKernelGrid(w, h, 3, 1, grid.data());
    }
};

TEST(SparseMatrixEngineVariants, FixedSchedulePrintsItsThirteenLevelsWhateverTheWeight) {
    const int w = 4, h = 4;
    std::vector<double> sharp = Texture(w, h), blurred(sharp.size());
    BlurredEngine e(w, h);
    e.engine.Reconvolve(sharp.data(), blurred.data());
    e.engine.SetInput(blurred.data());
    e.engine.iterations = 2;  // one round per level keeps it quick; the levels are the defaults'
    for (double weight : {10.0, 0.01, 0.0}) {
        std::string expected;
        // The expected text repeats the engine's floor on the weight, so weight 0 is printed as if
        // it were 1e-12. Weight 10 gives lambda 0.005 and a first gamma of 200; weight 0.01 gives
        // lambda 5 and a first gamma of 0.2.
        const double lambda = 0.05 / (weight > 1e-12 ? weight : 1e-12);
        // Doubling from 1 up to and including 4096, which is 2 to the power 12, gives thirteen
        // lines.
        for (double beta = 1.0; beta <= 4096.0; beta *= 2.0) {
            char line[128];
            std::snprintf(line, sizeof line, "beta - %f, gamma - %f\n", beta, beta / lambda);
            expected += line;
        }
        testing::internal::CaptureStdout();
        const int result = e.engine.DeconvolveFixedSchedule(weight);
        // Reading the captured text also ends the capture, so it comes before the ASSERT below,
        // which would otherwise leave the test with stdout still redirected.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << weight;
        ASSERT_EQ(result, 0);
        for (int i = 0; i < w * h; ++i) ASSERT_TRUE(std::isfinite(e.engine.GetResult()[i])) << weight;
    }
}

TEST(SparseMatrixEngineVariants, FixedScheduleRestoresABlurredPlane) {
    const int w = 24, h = 16;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, w, h);
    std::vector<double> box(static_cast<size_t>(w) * h * 5, 0.2);  // 5-tap horizontal box everywhere
    ASSERT_EQ(engine.SetBlurMatrixFromKernelGrid(w, h, 5, 1, box.data()), 0);
    std::vector<double> sharp = Texture(w, h), blurred(sharp.size());
    engine.Reconvolve(sharp.data(), blurred.data());
    engine.SetInput(blurred.data());
    testing::internal::CaptureStdout();
    const int result = engine.DeconvolveFixedSchedule(0.0005);
    // The text is dropped, but the call is still needed to give stdout back.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    const double before = Psnr(blurred, sharp), after = Psnr(engine.GetResult(), sharp);
    // A gain of 3 dB means that the mean squared error has about halved.
    EXPECT_GT(after, before + 3.0) << "blurred " << before << " dB, restored " << after << " dB";
}

TEST(SparseMatrixEngineVariants, FixedScheduleRefusals) {
    CDeconvolutionEngine_Simple_GeneralSparseMatrix noMatrix;
    noMatrix.Initialize(nullptr, 4, 4);
    EXPECT_EQ(noMatrix.DeconvolveFixedSchedule(0.01), -1);

    BlurredEngine endless(4, 4);
    // With a factor of 1 beta would stay at its start and never pass the last level, so the call
    // has to return -2 instead of looping.
    endless.engine.betaFactor = 1.0;
    EXPECT_EQ(endless.engine.DeconvolveFixedSchedule(0.01), -2);

    BlurredEngine flat(6, 2);  // too few rows for the circular y difference
    std::vector<double> plane(12, 0.5);
    flat.engine.SetInput(plane.data());
    testing::internal::CaptureStdout();
    EXPECT_LT(flat.engine.DeconvolveFixedSchedule(0.01), 0);
    testing::internal::GetCapturedStdout();
}

// Without the total-variation term (r = 0) both solvers minimise |Kx - b|^2 from zero, and
// neither clamps: a solution with negative samples is reached.
TEST(SparseMatrixEngineVariants, SolversReachAnUnclampedLeastSquaresSolution) {
    using Solver = int (CDeconvolutionEngine_Simple_GeneralSparseMatrix::*)(
        const double*, const CsrMatrix*, const double*, const double*, double, int, const double*, double*);
    // Pointers to member functions let both solvers run through the same checks; each has its own
    // bound on the L2 distance, and that of the filters solver is much looser.
    const struct {
        const char* name;
        Solver solve;
        double tolerance;
    } cases[] = {
        {"filters", &CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCgFilters, 1e-2},
        {"variant", &CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCgVariant, 1e-6},
    };
    const int w = 8, h = 6;
    const size_t n = static_cast<size_t>(w) * h;
    for (const auto& c : cases) {
        BlurredEngine e(w, h);
        std::vector<double> truth = Texture(w, h), b(n), zeros(n, 0.0), x(n);
        // The shift by 0.5 puts part of the plane below zero, so a solver that clamped its result
        // could not come within the tolerance.
        for (double& v : truth) v -= 0.5;
        e.engine.Reconvolve(truth.data(), b.data());
        // The centre tap 0.6 outweighs its neighbours' 0.4 in sum, so the matrix is invertible and
        // the least-squares minimum is the truth itself. That is why x can be compared with truth
        // and not just through its residual.
        ASSERT_EQ((e.engine.*c.solve)(b.data(), e.engine.matrix, zeros.data(), zeros.data(), 0.0, 400, zeros.data(),
                                      x.data()),
                  0)
            << c.name;
        EXPECT_LT(ComputeL2Distance(x.data(), truth.data(), n), c.tolerance) << c.name;

        // The copy shares its arrays with the engine's matrix and differs in address alone, so the
        // -1 shows that the solvers go by the pointer and not by the contents.
        CsrMatrix other = *e.engine.matrix;  // a matrix that is not the engine's
        EXPECT_EQ((e.engine.*c.solve)(b.data(), &other, zeros.data(), zeros.data(), 0.0, 5, nullptr, x.data()), -1)
            << c.name;
    }
}

}  // namespace
