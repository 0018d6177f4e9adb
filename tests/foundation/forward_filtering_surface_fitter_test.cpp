/*
 * Tests filling a rectangle of a plane, the optional smoothing passes that follow, and the
 * separate weighted fit of a whole plane. Record builds a parameter record without passes; the
 * fill functions write resolved limits and stages back into it, so tests read the outcome there as
 * well as in dst. Smoothing blends each filtered plane with the source by per-pixel weights.
 * Kernels come from a shared filter bank, so the fixture brackets each test with Startup and
 * Shutdown. Calls return 0 on success and a negative code on failure, with dst left as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "foundation/dense_matrix.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/forward_filtering_surface_fitter.h"
#include "foundation/kernel_to_matrix.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/filter_bank.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/working_directory.h"

namespace {

using Fitter = CTWForwardFilteringSurfaceFitter;
using TWKernelLib::CTWKernelLibManager;
using Fn = std::function<double(int, int)>;

// Unequal sides make a swap of width and height visible. W * H = 195 is also a multiple of 3,
// which the index loop of the smoothing test relies on.
const int W = 15, H = 13;

std::vector<double> Plane(const Fn& f, int width = W, int height = H) {
    std::vector<double> p(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[y * width + x] = f(x, y);
    return p;
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

SurfaceFitParams Record(const std::vector<double>& src, std::vector<double>* dst, const std::vector<double>* weights,
                        int x0, int x1, int y0, int y1) {
    // Zeroing leaves stageCount at 0, so no smoothing runs unless a test asks for it, and null
    // weights are then accepted.
    SurfaceFitParams p{};
    p.src = src.data();
    p.dst = dst->data();
    p.weights = weights ? weights->data() : nullptr;
    p.width = W;
    p.height = H;
    p.x0 = x0;
    p.x1 = x1;
    p.y0 = y0;
    p.y1 = y1;
    return p;
}

// Filters run in a started system, inside a temporary working directory (the Poisson filler
// writes its picture there).
class SurfaceFitter : public ::testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    // As a member it is built before SetUp and destroyed after TearDown, so the directory is in
    // place for as long as the system runs.
    ScopedWorkingDirectory cwd_;
};

// Harmonic in pixel coordinates (x² - y² only on square rectangles, which the unit-square mapping
// keeps harmonic): the fillers reproduce it inside the rectangle from its sides alone.
TEST_F(SurfaceFitter, RectangleFillsReproduceAHarmonicFunction) {
    const Fn saddle = [](int x, int y) { return 0.4 + 0.01 * x - 0.02 * y + 0.003 * (x * x - y * y) + 0.002 * x * y; };
    // A rectangle over the whole width has open left and right sides where the slope across the
    // side is zero, so the surface must not vary with x. The function alongX plays the same part
    // for the whole height.
    const Fn alongY = [](int, int y) { return 0.1 + 0.05 * y; };
    const Fn alongX = [](int x, int) { return 0.8 - 0.04 * x; };
    enum Kind { kLaplace, kPoisson };
    struct Case {
        const char* name;
        Kind kind;
        Fn s;
        // A first limit of -1 asks for the whole side, and the second limit is then replaced too:
        // -1, 0 becomes 0, W - 1.
        int x0, x1, y0, y1;      // as given
        int rx0, rx1, ry0, ry1;  // as resolved
        bool scrambleInterior;   // the Laplace fill reads only the sides
    } cases[] = {
        {"inner Laplace", kLaplace, saddle, 4, 10, 3, 9, 4, 10, 3, 9, true},
        {"inner Poisson", kPoisson, saddle, 4, 10, 3, 9, 4, 10, 3, 9, false},
        {"whole width Laplace", kLaplace, alongY, -1, 0, 2, 8, 0, W - 1, 2, 8, true},
        {"whole width Poisson", kPoisson, alongY, -1, 0, 2, 8, 0, W - 1, 2, 8, false},
        {"whole height Laplace", kLaplace, alongX, 3, 9, -1, 0, 3, 9, 0, H - 1, true},
        {"whole height Poisson", kPoisson, alongX, 3, 9, -1, 0, 3, 9, 0, H - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier Poisson case leaves its picture behind, which would make the exists check
        // fail for the next Laplace case.
        std::filesystem::remove("surfaceFitOut1.png");
        const std::vector<double> truth = Plane(c.s);
        std::vector<double> src = truth;
        // Replaces the pixels strictly inside by junk from 0 to 0.8 and leaves the sides true. A
        // fill that read them would miss the expected surface.
        if (c.scrambleInterior)
            for (int y = c.ry0 + 1; y < c.ry1; ++y)
                for (int x = c.rx0 + 1; x < c.rx1; ++x) src[y * W + x] = (x * 7 + y * 3) % 5 * 0.2;
        // The -1 exposes pixels that the fill does not write: outside the rectangle, dst must
        // receive an exact copy of the source.
        std::vector<double> dst(W * H, -1.0);
        SurfaceFitParams p = Record(src, &dst, nullptr, c.x0, c.x1, c.y0, c.y1);
        ASSERT_EQ(c.kind == kLaplace ? Fitter::FitRectLaplace(&p) : Fitter::FitRectPoisson(&p), 0);
        EXPECT_EQ(p.x0, c.rx0);
        EXPECT_EQ(p.x1, c.rx1);
        EXPECT_EQ(p.y0, c.ry0);
        EXPECT_EQ(p.y1, c.ry1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= c.rx0 && x <= c.rx1 && y >= c.ry0 && y <= c.ry1;
                if (inside) EXPECT_NEAR(dst[y * W + x], truth[y * W + x], 1e-12) << x << ", " << y;
                else EXPECT_EQ(dst[y * W + x], src[y * W + x]) << x << ", " << y;
            }
        // Only the Poisson filler leaves its picture, in the working directory.
        EXPECT_EQ(std::filesystem::exists(cwd_.path() / "surfaceFitOut1.png"), c.kind == kPoisson);
    }
}

// The linear filler makes the Neumann sides of a whole-width rectangle Dirichlet ramps between
// the corners: with constant top and bottom rows the fill is the ramp, not the source's curve.
TEST_F(SurfaceFitter, LinearFillerRampsTheOpenSides) {
    const std::vector<double> src = Plane([](int, int y) { return 0.1 + 0.01 * y * y; });
    std::vector<double> dst(W * H);
    SurfaceFitParams p = Record(src, &dst, nullptr, -1, 0, 2, 8);
    ASSERT_EQ(Fitter::FitRectLaplaceLinear(&p), 0);
    // The source is 0.14 at y = 2 and 0.74 at y = 8. Halfway, at y = 5, the ramp gives (3 * 0.14 +
    // 3 * 0.74) / 6 = 0.44, while the source holds 0.35.
    const double top = src[2 * W], bottom = src[8 * W];
    for (int y = 2; y <= 8; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_NEAR(dst[y * W + x], ((8 - y) * top + (y - 2) * bottom) / 6, 1e-12) << x << ", " << y;
    EXPECT_FALSE(std::filesystem::exists("surfaceFitOut1.png"));
}

TEST_F(SurfaceFitter, PresetsAreWrittenBack) {
    // A stage count of -1 or -2 selects a two-stage preset, and a total of -1 stands for 50
    // passes. The first stage takes at most 4 or 2 of them and the second the remainder: 50 - 4 =
    // 46 and 50 - 2 = 48. A total of 1 is used up by the first stage.
    struct Case {
        int stageCount, totalPasses;
        SurfaceFitStage first, second;
        int resolvedTotal;
    } cases[] = {
        {-1, -1, {6, 4}, {1, 46}, 50},
        {-2, -1, {6, 2}, {1024, 48}, 50},
        {-1, -5, {6, 4}, {1, 0}, -5},  // the minimum is unsigned: a negative count gives 4, then 0
        {-2, 1, {6, 1}, {1024, 0}, 1},
    };
    const std::vector<double> src = Plane([](int x, int y) { return 0.01 * x + 0.02 * y; });
    const std::vector<double> weights(W * H, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stageCount << ", " << c.totalPasses);
        std::vector<double> dst(W * H);
        SurfaceFitParams p = Record(src, &dst, &weights, 2, 12, 2, 10);
        p.stageCount = c.stageCount;
        p.totalPasses = c.totalPasses;
        ASSERT_EQ(Fitter::FitRectLaplace(&p), 0);
        EXPECT_EQ(p.stageCount, 2);
        EXPECT_EQ(p.totalPasses, c.resolvedTotal);
        EXPECT_EQ(p.stages[0].kernelCode, c.first.kernelCode);
        EXPECT_EQ(p.stages[0].repeats, c.first.repeats);
        EXPECT_EQ(p.stages[1].kernelCode, c.second.kernelCode);
        EXPECT_EQ(p.stages[1].repeats, c.second.repeats);
    }
}

// After each pass a pixel becomes w·src + (1 − w)·filtered: weight 1 keeps the source value,
// weight 0 takes the smoothed one. An unknown code keeps the previous stage's kernel; with none
// before it, or an empty run-time entry, no pass runs.
TEST_F(SurfaceFitter, SmoothingStagesBlendTheTrustedPixelsBack) {
    const Fn saddle = [](int x, int y) { return 0.5 + 0.01 * x * y + 0.004 * (x * x - y * y); };
    const std::vector<double> src = Plane(saddle);
    std::vector<double> weights(W * H);
    for (int i = 0; i < W * H; ++i) weights[i] = (i % 3) * 0.5;  // 0, 0.5, 1

    // The expected passes of entry 16 (3 x 3 binomial, correlation, clamped), applied to the fill,
    // which equals the source here.
    auto pass = [&](std::vector<double> v) {
        const KernelRecord* k = CTWKernelLibManager::Entry(16);
        std::vector<double> filtered(v.size());
        ForwardFilterParams f{v.data(), filtered.data(), W, H, 1.0, k->data, k->width, k->height, 2, 2};
        EXPECT_EQ(CTWForwardFilteringEngine::Filter(&f), 0);
        for (size_t i = 0; i < v.size(); ++i) v[i] = weights[i] * src[i] + (1 - weights[i]) * filtered[i];
        return v;
    };
    const std::vector<double> none = src, once = pass(src), twice = pass(once);

    struct Case {
        const char* name;
        int stageCount;
        std::vector<SurfaceFitStage> stages;
        const std::vector<double>* expected;
    } cases[] = {
        {"one pass of code 1", 1, {{1, 1}}, &once},
        {"unknown code keeps the kernel", 2, {{1, 1}, {99, 1}}, &twice},
        {"two repeats", 1, {{1, 2}}, &twice},
        {"unknown first code", 1, {{99, 3}}, &none},
        {"empty run-time entry", 1, {{1024, 3}}, &none},
        {"stages beyond the count are ignored", 1, {{1, 1}, {1, 5}}, &once},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> dst(W * H);
        SurfaceFitParams p = Record(src, &dst, &weights, 4, 10, 3, 9);
        p.stageCount = c.stageCount;
        std::copy(c.stages.begin(), c.stages.end(), p.stages);
        ASSERT_EQ(Fitter::FitRectLaplace(&p), 0);
        EXPECT_LT(MaxDifference(dst, *c.expected), 1e-12);
        // The pointer singles out the cases without a pass, where the fill is only close to the
        // source. After a pass, weight 1 gives 1 * src + 0 * filtered, which is exact. With i a
        // multiple of 3, pixel i + 2 has weight 2 * 0.5 = 1, and the last one is 194, still inside
        // the plane.
        if (c.expected != &none) {
            for (int i = 0; i < W * H; i += 3) EXPECT_EQ(dst[i + 2], src[i + 2]);  // weight 1
        }
    }

    // A stored run-time kernel is used as a convolution by code 1024.
    double* shift = static_cast<double*>(std::calloc(3, sizeof(double)));
    shift[0] = 1.0;  // as a convolution, [1 0 0] reads the right neighbour (a correlation the left)
    CTWKernelLibManager::StoreRunTimeKernel(shift, 3, 1);
    std::vector<double> dst(W * H);
    // Weight 0 everywhere makes the result the filtered plane alone.
    const std::vector<double> zero(W * H, 0.0);
    SurfaceFitParams p = Record(src, &dst, &zero, 4, 10, 3, 9);
    p.stageCount = 1;
    p.stages[0] = {1024, 1};
    ASSERT_EQ(Fitter::FitRectLaplace(&p), 0);
    // The last column is left out because its right neighbour lies beyond the plane, where the
    // border rule decides the value.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x + 1 < W; ++x) EXPECT_NEAR(dst[y * W + x], src[y * W + x + 1], 1e-12);
}

TEST_F(SurfaceFitter, InPlaceFillMatchesSeparateOutput) {
    const std::vector<double> src = Plane([](int x, int y) { return std::sin(0.3 * x) * std::cos(0.2 * y); });
    const std::vector<double> weights(W * H, 0.25);
    std::vector<double> separate(W * H);
    SurfaceFitParams p = Record(src, &separate, &weights, 3, 8, 2, 9);
    p.stageCount = -1;
    p.totalPasses = 6;
    ASSERT_EQ(Fitter::FitRectPoisson(&p), 0);
    std::vector<double> inPlace = src;
    // Source and destination are one buffer here. The blend needs the original values after every
    // pass, so they must survive while the plane is overwritten. The preset splits the 6 passes
    // into 4 and 2.
    SurfaceFitParams q = Record(inPlace, &inPlace, &weights, 3, 8, 2, 9);
    q.stageCount = -1;
    q.totalPasses = 6;
    ASSERT_EQ(Fitter::FitRectPoisson(&q), 0);
    EXPECT_EQ(inPlace, separate);
}

TEST_F(SurfaceFitter, RefusedRecordsLeaveTheResultAlone) {
    const std::vector<double> src = Plane([](int x, int y) { return 0.01 * (x + y); });
    const std::vector<double> weights(W * H, 1.0);
    struct Case {
        const char* name;
        // Spoils one aspect of a record that is otherwise valid, so the refusal can be put down to
        // that change.
        std::function<void(SurfaceFitParams*)> spoil;
    } cases[] = {
        {"x1 outside", [](SurfaceFitParams* p) { p->x1 = W; }},
        {"y1 outside", [](SurfaceFitParams* p) { p->y1 = H; }},
        {"one column", [](SurfaceFitParams* p) { p->x1 = p->x0; }},
        {"reversed rows", [](SurfaceFitParams* p) { std::swap(p->y0, p->y1); }},
        {"whole height of one column",
         [](SurfaceFitParams* p) {
             p->y0 = -1;
             p->x1 = p->x0;
         }},
        {"eleven stages", [](SurfaceFitParams* p) { p->stageCount = 11; }},
        {"passes without weights",
         [](SurfaceFitParams* p) {
             // Null weights are accepted when no pass is asked for. The preset asks for 50, and
             // the blend cannot be formed without weights.
             p->stageCount = -1;
             p->totalPasses = -1;
             p->weights = nullptr;
         }},
        {"null source", [](SurfaceFitParams* p) { p->src = nullptr; }},
        {"zero width", [](SurfaceFitParams* p) { p->width = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> dst(W * H, 9.0);
        SurfaceFitParams p = Record(src, &dst, &weights, 2, 12, 2, 10);
        c.spoil(&p);
        EXPECT_EQ(Fitter::FitRectLaplace(&p), -1);
        EXPECT_EQ(Fitter::FitRectPoisson(&p), -1);
        EXPECT_EQ(Fitter::FitRectLaplaceLinear(&p), -1);
        EXPECT_EQ(dst, std::vector<double>(W * H, 9.0));
    }
    EXPECT_EQ(Fitter::FitRectLaplace(nullptr), -1);
    EXPECT_FALSE(std::filesystem::exists("surfaceFitOut1.png"));
}

TEST(SurfaceFitterWithoutStartup, PoissonFillNeedsTheFilterBank) {
    ScopedWorkingDirectory cwd;
    // Makes sure the bank is down, whatever tests ran earlier in the process.
    CSystemInitializer::Shutdown();
    const std::vector<double> src = Plane([](int x, int) { return 0.1 * x; });
    std::vector<double> dst(W * H, 9.0);
    SurfaceFitParams p = Record(src, &dst, nullptr, 2, 12, 2, 10);
    // The Laplace call below succeeds with the same record, so this refusal comes from the missing
    // bank and not from the limits.
    EXPECT_EQ(Fitter::FitRectPoisson(&p), -1);
    EXPECT_EQ(dst, std::vector<double>(W * H, 9.0));
    // The Laplace fill needs no bank kernel when no pass runs.
    EXPECT_EQ(Fitter::FitRectLaplace(&p), 0);
}

// The weighted fit: (B + diag(w)) x = w·data, B the clamped bi-Laplacian matrix.
TEST(WeightedSurfaceFit, ReproducesConstantsInPlaceWithoutStartup) {
    CSystemInitializer::Shutdown();  // the bi-Laplacian is built on demand, also after tear-down
    // The taps of a bi-Laplacian sum to 0, so B x vanishes for a constant plane and the system
    // shrinks to w x = w * 0.625. Source and result share one buffer.
    std::vector<double> plane(9 * 7, 0.625);
    std::vector<double> weights(plane.size(), 1.0);
    WeightedFitParams p{plane.data(), plane.data(), weights.data(), 9, 7};
    ASSERT_EQ(Fitter::FitWeighted(&p), 0);
    for (double v : plane) EXPECT_NEAR(v, 0.625, 1e-9);
}

TEST(WeightedSurfaceFit, SolvesTheWeightedSystem) {
    const int w = 7, h = 6;
    std::vector<double> data(w * h), weights(w * h, 0.0), result(w * h);
    for (int i = 0; i < w * h; ++i) {
        data[i] = std::sin(0.7 * i);
        // Only every fourth pixel gets a weight, from 0.25 to 0.55. Elsewhere the right-hand side
        // is 0, so the data there has no influence and B alone determines the fit.
        if (i % 4 == 0) weights[i] = 0.25 + 0.05 * (i % 7);
    }
    WeightedFitParams p{data.data(), result.data(), weights.data(), w, h};
    ASSERT_EQ(Fitter::FitWeighted(&p), 0);
    // Residual against the dense form of the same bi-Laplacian.
    CTWKernelLibManager::EnsureBiLaplacian();
    const KernelRecord* b = CTWKernelLibManager::Entry(2);
    // BuildDense points this at an n x n row-major matrix, 42 x 42 here, which the test frees at
    // the end.
    DenseMatrix dense{nullptr, 0, 0};
    KernelMatrixParams build{b->data, 5, 5, w, h, &dense, 2, 2};
    ASSERT_EQ(CTWKernel2Matrix::BuildDense(&build), 0);
    const int n = w * h;
    for (int r = 0; r < n; ++r) {
        // Starts with the diagonal term and then adds row r of B times the result. Checking the
        // residual avoids the need for a second solver.
        double sum = weights[r] * result[r];
        for (int c = 0; c < n; ++c) sum += dense.data[r * n + c] * result[c];
        EXPECT_NEAR(sum, weights[r] * data[r], 1e-9) << r;
    }
    std::free(dense.data);
}

TEST(WeightedSurfaceFit, ReportsFailedSolvesAndRefusalsAndFitsOnePixel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int width, height;
        std::function<void(std::vector<double>&, std::vector<double>&)> spoil;
        // A result of -2 means that the solve failed, -1 that the input was refused beforehand.
        // With all weights 0 only B is left, and since constants give B x = 0 the matrix is
        // singular. The NaN weight needs its own case because NaN < 0 is false, so a plain sign
        // test would let it through.
        int expected;
    } cases[] = {
        {"all weights zero", 6, 5, [](auto&, auto& wt) { std::fill(wt.begin(), wt.end(), 0.0); }, -2},
        {"not-finite data", 6, 5, [nan](auto& d, auto&) { d[7] = nan; }, -2},
        {"negative weight", 6, 5, [](auto&, auto& wt) { wt[3] = -0.1; }, -1},
        {"NaN weight", 6, 5, [nan](auto&, auto& wt) { wt[3] = nan; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> data(c.width * c.height, 0.5), weights(data.size(), 1.0);
        c.spoil(data, weights);
        std::vector<double> result(data.size(), 4.0);
        WeightedFitParams p{data.data(), result.data(), weights.data(), c.width, c.height};
        EXPECT_EQ(Fitter::FitWeighted(&p), c.expected);
        EXPECT_EQ(result, std::vector<double>(data.size(), 4.0));
    }
    // One pixel: every tap of B merges to 0 there, so its fit is its value.
    std::vector<double> pixel{0.75}, fitted{4.0}, weight{1e-9};
    // The system is 1e-9 * x = 1e-9 * 0.75, so even a tiny weight must give back exactly 0.75.
    WeightedFitParams single{pixel.data(), fitted.data(), weight.data(), 1, 1};
    EXPECT_EQ(Fitter::FitWeighted(&single), 0);
    EXPECT_EQ(fitted[0], 0.75);
    EXPECT_EQ(Fitter::FitWeighted(nullptr), -1);
    std::vector<double> one(4, 1.0);
    WeightedFitParams noWeights{one.data(), one.data(), nullptr, 2, 2};
    EXPECT_EQ(Fitter::FitWeighted(&noWeights), -1);
}

}  // namespace
