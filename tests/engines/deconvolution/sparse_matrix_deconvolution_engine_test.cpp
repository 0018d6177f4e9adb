#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/kernel_field.h"
#include "tests/support/test_images.h"

namespace {

CsrMatrix* Identity(int n) {
    CsrMatrix* m = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    std::vector<double> one(static_cast<size_t>(n), 1.0);
    BuildBlurMatrixFromKernelGrid(n, 1, 1, 1, one.data(), m);
    return m;
}

TEST(SparseMatrixEngine, IdentityMatrixWithLargeAndSmallWeights) {
    const int w = 12, h = 9;
    std::vector<double> plane = Texture(w, h);
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    ASSERT_EQ(engine.Initialize(nullptr, w, h), 0);
    CsrMatrix* m = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    std::vector<double> ones(static_cast<size_t>(w) * h, 1.0);
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(w, h, 1, 1, ones.data(), m), 0);
    ASSERT_EQ(engine.SetBlurMatrix(m), 0);
    engine.SetInput(plane.data());

    for (double weight : {10.0, 5.01}) {
        ASSERT_EQ(engine.Deconvolve(weight), 0);
        EXPECT_EQ(std::vector<double>(engine.GetResult(), engine.GetResult() + w * h), plane) << weight;
    }
    ASSERT_EQ(engine.Deconvolve(0.0), 0);  // behaves as 1e-12: the full continuation
    EXPECT_EQ(engine.betaMax, 4096.0);
    ASSERT_EQ(engine.Deconvolve(-3.0), 0);
    EXPECT_EQ(engine.betaMax, 4096.0);
    ASSERT_EQ(engine.Deconvolve(0.001), 0);
    const double* result = engine.GetResult();
    double maxChange = 0;
    for (int i = 0; i < w * h; ++i) {
        EXPECT_GE(result[i], 0.0);
        maxChange = std::max(maxChange, std::fabs(result[i] - plane[i]));
    }
    EXPECT_LT(maxChange, 0.2);
}

TEST(SparseMatrixEngine, RefusesMissingOrMismatchedMatrices) {
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    ASSERT_EQ(engine.Initialize(nullptr, 4, 4), 0);
    EXPECT_LT(engine.Deconvolve(0.01), 0);  // no matrix set
    std::vector<double> plane(16, 0.5), out(16);
    EXPECT_LT(engine.Reconvolve(plane.data(), out.data()), 0);
    EXPECT_LT(engine.SetBlurMatrix(Identity(15)), 0);  // order 15, plane of 16
    EXPECT_LT(engine.Deconvolve(0.01), 0);
    CsrMatrix* broken = Identity(16);
    broken->columns[3] = 17;
    EXPECT_LT(engine.SetBlurMatrix(broken), 0);
    EXPECT_LT(engine.Deconvolve(0.01), 0);
    EXPECT_EQ(engine.SetBlurMatrix(Identity(16)), 0);
    EXPECT_EQ(engine.Deconvolve(0.01), 0);
}

TEST(SparseMatrixEngine, ReconvolveAppliesTheMatrixAlsoInPlace) {
    const int w = 6, h = 5;
    // Every kernel has its 1 at (2, 1): the left neighbour.
    std::vector<double> grid(static_cast<size_t>(w) * h * 9, 0.0);
    for (int p = 0; p < w * h; ++p) grid[p * 9 + 1 * 3 + 2] = 1.0;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, w, h);
    ASSERT_EQ(engine.SetBlurMatrixFromKernelGrid(w, h, 3, 3, grid.data()), 0);
    std::vector<double> plane = Texture(w, h), out(plane.size());
    ASSERT_EQ(engine.Reconvolve(plane.data(), out.data()), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(out[y * w + x], plane[y * w + (x > 0 ? x - 1 : 0)]);
    engine.Reconvolve(plane.data(), plane.data());
    EXPECT_EQ(plane, out);
    EXPECT_EQ(engine.SetBlurMatrixFromKernelGrid(w, h, 3, 3, nullptr), -1);
}

TEST(SparseMatrixEngine, RestoresASpatiallyVaryingBlur) {
    const int w = 48, h = 40;
    std::vector<double> sharp = Texture(w, h);
    // Horizontal 5-tap motion on the left half, 3 x 3 box on the right half.
    std::vector<double> grid(static_cast<size_t>(w) * h * 25, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double* k = &grid[(y * w + x) * 25];
            if (x < w / 2)
                for (int u = 0; u < 5; ++u) k[2 * 5 + u] = 0.2;
            else
                for (int v = 1; v < 4; ++v)
                    for (int u = 1; u < 4; ++u) k[v * 5 + u] = 1.0 / 9;
        }
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, w, h);
    ASSERT_EQ(engine.SetBlurMatrixFromKernelGrid(w, h, 5, 5, grid.data()), 0);
    std::vector<double> blurred(sharp.size());
    engine.Reconvolve(sharp.data(), blurred.data());
    engine.SetInput(blurred.data());
    ASSERT_EQ(engine.Deconvolve(0.0005), 0);
    std::vector<double> restored(engine.GetResult(), engine.GetResult() + w * h);
    const double before = Psnr(blurred, sharp), after = Psnr(restored, sharp);
    EXPECT_GT(after, before + 3.0) << "blurred " << before << " dB, restored " << after << " dB";

    // Same inputs, same bits.
    ASSERT_EQ(engine.Deconvolve(0.0005), 0);
    EXPECT_EQ(std::vector<double>(engine.GetResult(), engine.GetResult() + w * h), restored);
}

// The result of Deconvolve(weight) on the blur of Texture by a kernel grid.
struct GridCase {
    int w, h, k;
    std::vector<double> grid;
    std::vector<double> sharp, blurred;
    GridCase(int width, int height, int kernel, std::vector<double> kernels)
        : w(width), h(height), k(kernel), grid(std::move(kernels)), sharp(Texture(width, height)),
          blurred(sharp.size()) {}
    std::vector<double> Restore(double weight, bool stopAtNonPositiveCurvature = true) {
        CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
        engine.Initialize(nullptr, w, h);
        EXPECT_EQ(engine.SetBlurMatrixFromKernelGrid(w, h, k, k, grid.data()), 0);
        engine.Reconvolve(sharp.data(), blurred.data());
        engine.SetInput(blurred.data());
        engine.stopAtNonPositiveCurvature = stopAtNonPositiveCurvature;
        EXPECT_EQ(engine.Deconvolve(weight), 0);
        return std::vector<double>(engine.GetResult(), engine.GetResult() + w * h);
    }
};

// Per-pixel kernels of independent random taps: the roughest blur a matrix can hold.
std::vector<double> RoughKernels(int w, int h, int k, uint64_t seed) {
    std::vector<double> grid(static_cast<size_t>(w) * h * k * k);
    for (size_t cell = 0; cell < static_cast<size_t>(w) * h; ++cell) {
        double sum = 0.0;
        for (int i = 0; i < k * k; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            sum += grid[cell * k * k + i] = static_cast<double>(seed >> 11) / 9007199254740992.0;
        }
        for (int i = 0; i < k * k; ++i) grid[cell * k * k + i] /= sum;
    }
    return grid;
}

double LargestMagnitude(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;  // NaN compares false, so a NaN result reads as 0 here: the callers check finiteness
}

TEST(SparseMatrixEngine, TheSameBitsAtAnyThreadCount) {
    // 64 x 48 pixels with 9 x 9 kernels: large enough for the solver's parallel region. A picture
    // 2048 pixels wide: a block of its rows reaches so many columns that the solver's blocks
    // grow beyond their smallest size to keep the row-block products.
    for (auto [w, h, k, weight] : {std::tuple{64, 48, 9, 2e-5}, std::tuple{2048, 8, 3, 2e-5}}) {
        GridCase c(w, h, k, kernel_field::Field(w, h, k, k));
        std::vector<std::vector<double>> results;
        for (int threads : {1, 4, 3}) {
            omp_set_num_threads(threads);
            results.push_back(c.Restore(weight));
        }
        omp_set_num_threads(omp_get_num_procs());
        EXPECT_EQ(results[0], results[1]) << w;
        EXPECT_EQ(results[0], results[2]) << w;
        EXPECT_GT(Psnr(results[0], c.sharp), Psnr(c.blurred, c.sharp) + 3.0) << w;
    }
}

TEST(SparseMatrixEngine, RoughKernelsNoLongerDivergeAndStableRunsKeepTheirBits) {
    // Small planes blurred by rough per-pixel kernels: steps whose prior curvature turns negative
    // used to overshoot and run away (to 1e20 .. 1e75).
    int runaway = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        GridCase c(12, 10, 5, RoughKernels(12, 10, 5, seed * 7919));
        const std::vector<double> mended = c.Restore(0.002), unmended = c.Restore(0.002, false);
        for (double v : mended) ASSERT_TRUE(std::isfinite(v)) << seed;
        EXPECT_LT(LargestMagnitude(mended), 20.0) << seed;
        if (!(LargestMagnitude(unmended) < 1e3)) ++runaway;
    }
    EXPECT_GE(runaway, 2);  // the cases do show the fault without the mend
    // Smooth blurs never take such a step: their results are the same with and without it.
    for (auto [w, h, k, weight] : {std::tuple{64, 48, 7, 0.002}, std::tuple{40, 30, 5, 2e-5}}) {
        GridCase c(w, h, k, kernel_field::Field(w, h, k, k));
        EXPECT_EQ(c.Restore(weight), c.Restore(weight, false)) << w << " x " << h;
    }
}

TEST(SparseMatrixEngine, ContinuationThatCannotEndIsRefused) {
    GridCase c(8, 6, 3, kernel_field::Field(8, 6, 3, 3));
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, c.w, c.h);
    ASSERT_EQ(engine.SetBlurMatrixFromKernelGrid(c.w, c.h, 3, 3, c.grid.data()), 0);
    for (double beta0 : {0.0, -1.0, std::nan("")}) {
        engine.beta0 = beta0;
        EXPECT_EQ(engine.Deconvolve(0.01), -2) << beta0;
    }
}

TEST(SparseMatrixEngine, MatricesThatAreNotBandedUseTheTransposedCopy) {
    // A permutation that sends every pixel far away: no row block's columns are local.
    const int w = 80, h = 60, n = w * h;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    uint64_t seed = 5;
    for (int i = n - 1; i > 0; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(order[i], order[static_cast<int>((seed >> 33) % static_cast<uint64_t>(i + 1))]);
    }
    CsrMatrix* m = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    m->rows = m->cols = m->nnz = n;
    m->values = static_cast<double*>(std::malloc(sizeof(double) * n));
    m->columns = static_cast<int*>(std::malloc(sizeof(int) * n));
    m->rowIndex = static_cast<int*>(std::malloc(sizeof(int) * (n + 1)));
    for (int i = 0; i < n; ++i) {
        m->values[i] = 1.0;
        m->columns[i] = order[i] + 1;
        m->rowIndex[i] = i + 1;
    }
    m->rowIndex[n] = n + 1;
    const std::vector<double> sharp = Texture(w, h);
    std::vector<double> observed(n);
    for (int i = 0; i < n; ++i) observed[i] = sharp[order[i]];
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(observed.data(), w, h);
    ASSERT_EQ(engine.SetBlurMatrix(m), 0);
    ASSERT_EQ(engine.Deconvolve(1e-4), 0);
    EXPECT_GT(Psnr(engine.GetResult(), sharp), 35.0);
}

}  // namespace

// A lent matrix serves while the loan lasts and is never freed by the engine; the engine's own
// matrix serves again afterwards. A matrix of another order is refused but still handed back.
TEST(SparseMatrixEngine, LendsAMatrixAndTakesItsOwnBack) {
    const int n = 6;
    std::vector<double> plane = {1, 2, 3, 4, 5, 6}, out(n);
    ScopedCsrMatrix shift;  // y[i] = x[i + 1], the last row keeps its pixel
    std::vector<double> kernels(3 * n, 0.0);
    for (int i = 0; i < n; ++i) kernels[3 * i] = 1.0;  // the turned kernel's first tap: the right neighbour
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(n, 1, 3, 1, kernels.data(), shift.get()), 0);
    {
        auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
        ASSERT_EQ(engine->Initialize(nullptr, n, 1), 0);
        ASSERT_EQ(engine->SetBlurMatrix(Identity(n)), 0);
        {
            const BlurMatrixLoan loan(engine.get(), shift.get());
            ASSERT_TRUE(loan.valid());
            ASSERT_EQ(engine->Reconvolve(plane.data(), out.data()), 0);
            EXPECT_EQ(out, (std::vector<double>{2, 3, 4, 5, 6, 6}));
        }
        ASSERT_EQ(engine->Reconvolve(plane.data(), out.data()), 0);
        EXPECT_EQ(out, plane);
        {
            ScopedCsrMatrix wrong;
            ASSERT_EQ(BuildBlurMatrixFromKernelGrid(n - 1, 1, 3, 1, kernels.data(), wrong.get()), 0);
            const BlurMatrixLoan loan(engine.get(), wrong.get());
            EXPECT_FALSE(loan.valid());
            EXPECT_LT(engine->Reconvolve(plane.data(), out.data()), 0);
        }
        EXPECT_EQ(engine->Reconvolve(plane.data(), out.data()), 0);
        EXPECT_LT(engine->ExchangeBlurMatrix(nullptr, nullptr), 0);  // nothing is lost without a receiver
        EXPECT_EQ(engine->Reconvolve(plane.data(), out.data()), 0);
    }
    EXPECT_TRUE(CheckCsrMatrix(shift.get()));  // untouched by the engine's destruction
    EXPECT_EQ(shift->rows, n);
}

namespace {

// A matrix that is not banded (each row also reaches the pixel half the picture away) needs a
// transposed copy: under an address space with less room than the copy, preparing the products
// and deconvolving end with the memory result (no exception, no crash); with the room back the
// copy is made.
TEST(SparseMatrixEngine, ATransposedCopyBeyondTheMemoryLeftEndsInTheMemoryResult) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "an address-space limit cannot serve AddressSanitizer";
    const int w = 1000, h = 1000, n = w * h;
    CsrMatrix* m = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    m->rows = m->cols = n;
    m->nnz = 2 * n;
    m->values = static_cast<double*>(std::malloc(sizeof(double) * m->nnz));
    m->columns = static_cast<int*>(std::malloc(sizeof(int) * m->nnz));
    m->rowIndex = static_cast<int*>(std::malloc(sizeof(int) * (n + 1)));
    for (int p = 0; p < n; ++p) {
        const int a = p, b = (p + n / 2) % n;
        m->rowIndex[p] = 2 * p + 1;
        m->columns[2 * p] = std::min(a, b) + 1;
        m->columns[2 * p + 1] = std::max(a, b) + 1;
        m->values[2 * p] = m->values[2 * p + 1] = 0.5;
    }
    m->rowIndex[n] = 2 * n + 1;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    ASSERT_EQ(engine.Initialize(nullptr, w, h), 0);
    ASSERT_EQ(engine.SetBlurMatrix(m), 0);

    int refused = 0, deconvolved = 0;
    {
        ScopedAddressSpaceRoom limit(int64_t(16) << 20);  // the copy takes 32 MB
        ASSERT_TRUE(limit.ok());
        refused = engine.PrepareProducts();
        deconvolved = engine.Deconvolve(0.01);
    }
    EXPECT_EQ(refused, CDeconvolutionEngine_Simple_GeneralSparseMatrix::kMemoryRanOut);
    EXPECT_EQ(deconvolved, CDeconvolutionEngine_Simple_GeneralSparseMatrix::kMemoryRanOut);
    EXPECT_EQ(engine.PrepareProducts(), 0);
}

}  // namespace
