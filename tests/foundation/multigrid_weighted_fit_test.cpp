// The multigrid route of the weighted fit, the one for masks of any shape on planes too large for
// the direct solve. Where the pixels around carry weight, the fit's influence dies within a few
// pixels, so a crop with a wide margin has the same fit inside as the whole plane: a masked fit is
// checked hole by hole against the direct LU on a crop around each hole, and away from the holes
// against the fit under the weight everywhere. Masks whose unweighted part is no hole (half the
// plane, a few weighted pixels, a picture as its own mask) are checked whole against the
// reference on smaller planes, across the range of weights. The route gives the same bits at any
// thread count, and a plane whose solver cannot fit the memory left is refused before it is built.
#include "foundation/multigrid_weighted_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/weighted_surface_fit.h"
#include "platform/console/process_memory.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/fit_masks.h"
#include "tests/support/omp_threads.h"
#include "tests/support/ordinary_picture.h"
#include "tests/support/reference_weighted_fit.h"

namespace {

std::vector<double> Crop(const std::vector<double>& plane, int width, const Box& b) {
    std::vector<double> out;
    for (int y = b.y0; y < b.y1; ++y)
        out.insert(out.end(), plane.begin() + static_cast<ptrdiff_t>(y) * width + b.x0,
                   plane.begin() + static_cast<ptrdiff_t>(y) * width + b.x1);
    return out;
}

std::vector<double> FitOn(WeightedSurfaceFit::Route route, const std::vector<double>& weights,
                          const std::vector<double>& data, int width, int height, bool* multigrid = nullptr) {
    WeightedSurfaceFit fit;
    std::vector<double> result(data.size());
    const bool fitted =
        fit.Prepare(weights.data(), width, height, route) == 0 && fit.Fit(data.data(), result.data()) == 0;
    EXPECT_TRUE(fitted) << width << " x " << height;
    if (multigrid) *multigrid = fit.Multigrid();
    return fitted ? result : std::vector<double>();
}

// Crops reach kMargin pixels beyond each hole and are compared kCompared pixels around it: the
// crop's cut edges lie 40 pixels from every compared pixel, where their influence has died to far
// below the tolerance (about e^-0.7 a pixel under weight 1, faster under heavier weights).
constexpr int kMargin = 48, kCompared = 8;
constexpr double kTolerance = 1e-9;  // of the data's range (1)

// Holes whose crops meet are taken together: a crop's edge must not cut a hole, where the fit's
// influence does not die.
std::vector<Box> Clusters(const std::vector<Box>& holes, int width, int height) {
    std::vector<Box> clusters = holes;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < clusters.size() && !merged; ++a)
            for (size_t b = a + 1; b < clusters.size() && !merged; ++b) {
                const Box ga = clusters[a].Grown(kMargin, width, height),
                          gb = clusters[b].Grown(kMargin, width, height);
                if (ga.x0 < gb.x1 && gb.x0 < ga.x1 && ga.y0 < gb.y1 && gb.y0 < ga.y1) {
                    clusters[a] = {std::min(clusters[a].x0, clusters[b].x0), std::min(clusters[a].y0, clusters[b].y0),
                                   std::max(clusters[a].x1, clusters[b].x1), std::max(clusters[a].y1, clusters[b].y1)};
                    clusters.erase(clusters.begin() + static_cast<ptrdiff_t>(b));
                    merged = true;
                }
            }
    }
    return clusters;
}

void ExpectAgreesAroundEachHole(const Mask& mask, double weight) {
    const int W = mask.width, H = mask.height;
    const std::vector<double> data = OrdinaryPicture(OrdinaryKind::kBoxesOnARamp, W, H, 1);
    bool multigrid = false;
    const std::vector<double> fit = FitOn(WeightedSurfaceFit::Route::kFastest, mask.weights, data, W, H, &multigrid);
    ASSERT_EQ(fit.size(), data.size());
    EXPECT_TRUE(multigrid) << "a masked plane of this size takes the multigrid route";
    const std::vector<Box> clusters = Clusters(mask.holes, W, H);
    for (const Box& hole : clusters) {
        SCOPED_TRACE(testing::Message() << "holes in " << hole.x0 << ", " << hole.y0 << " .. " << hole.x1 << ", "
                                        << hole.y1);
        const Box crop = hole.Grown(kMargin, W, H), compared = hole.Grown(kCompared, W, H);
        const int cw = crop.x1 - crop.x0, ch = crop.y1 - crop.y0;
        const std::vector<double> local =
            FitOn(WeightedSurfaceFit::Route::kSparse, Crop(mask.weights, W, crop), Crop(data, W, crop), cw, ch);
        ASSERT_EQ(local.size(), static_cast<size_t>(cw) * ch);
        double worst = 0.0;
        for (int y = compared.y0; y < compared.y1; ++y)
            for (int x = compared.x0; x < compared.x1; ++x)
                worst = std::max(worst, std::fabs(fit[static_cast<size_t>(y) * W + x] -
                                                  local[static_cast<size_t>(y - crop.y0) * cw + x - crop.x0]));
        EXPECT_LT(worst, kTolerance);
    }
    // Away from every hole: the fit under the weight everywhere.
    const std::vector<double> everywhere(data.size(), weight);
    const std::vector<double> full = FitOn(WeightedSurfaceFit::Route::kFastest, everywhere, data, W, H);
    ASSERT_EQ(full.size(), data.size());
    double worst = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool near = false;
            for (const Box& hole : clusters) near = near || hole.Grown(kMargin, W, H).Holds(x, y);
            if (!near)
                worst = std::max(worst,
                                 std::fabs(fit[static_cast<size_t>(y) * W + x] - full[static_cast<size_t>(y) * W + x]));
        }
    EXPECT_LT(worst, kTolerance) << "away from the holes";
}

TEST(MultigridWeightedFit, AgreesWithTheDirectSolveAroundEachHole) {
    const struct {
        const char* shape;
        int width, height;
        double weight;
    } cases[] = {
        {"one box", 640, 480, 1.0}, {"boxes and strokes", 501, 377, 1.0}, {"boxes and strokes", 640, 480, 1e6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << ", " << c.width << " x " << c.height << ", weight " << c.weight);
        ExpectAgreesAroundEachHole(MaskShape(c.shape, c.width, c.height, c.weight), c.weight);
    }
}

// The size of a photograph (minutes under the sanitizers' instrumentation: a heavy test).
TEST(MultigridWeightedFit, AgreesAroundEachHoleAtPhotographSize) {
    ExpectAgreesAroundEachHole(MaskShape("boxes and strokes", 2048, 1536, 1.0), 1.0);
}

// Half of a 12-megapixel plane without weight: at this size GMRES restarted every 16 steps
// stalls (each restart loses the slow modes it had found) unless its basis grows. Away from the
// unweighted half the fit is the fully weighted one. Several GB and a minute on 8 cores: a heavy
// test, skipped where the memory is not there.
TEST(MultigridWeightedFit, FitsAnUnweightedHalfOfATwelveMegapixelPlane) {
    const int W = 4000, H = 3000;
    if (!console::FitsTheMachine(2.0 * MultigridWeightedFit::BytesNeeded(W, H)))
        GTEST_SKIP() << "the machine has not the memory for a 12-megapixel fit";
    const std::vector<double> data = OrdinaryPicture(OrdinaryKind::kBoxesOnARamp, W, H, 1);
    bool multigrid = false;
    const std::vector<double> fit = FitOn(WeightedSurfaceFit::Route::kFastest,
                                          MaskShape("diagonal half", W, H, 1.0).weights, data, W, H, &multigrid);
    ASSERT_EQ(fit.size(), data.size());
    EXPECT_TRUE(multigrid);
    const std::vector<double> full =
        FitOn(WeightedSurfaceFit::Route::kFastest, std::vector<double>(data.size(), 1.0), data, W, H);
    ASSERT_EQ(full.size(), data.size());
    const double diagonal = std::hypot(static_cast<double>(W), static_cast<double>(H));
    double worst = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((static_cast<double>(x) * H - static_cast<double>(y) * W) / diagonal >= kMargin)
                worst = std::max(worst,
                                 std::fabs(fit[static_cast<size_t>(y) * W + x] - full[static_cast<size_t>(y) * W + x]));
    EXPECT_LT(worst, kTolerance) << "away from the unweighted half";
}

// Masks whose unweighted part is no hole, and one with holes, on the multigrid route against the
// reference (or the direct solve), at weights across the doubles' range (the level of a fit under
// tiny weights is solved with the rest through the bordered system).
TEST(MultigridWeightedFit, MasksOfEveryShapeFitRightAtEveryWeight) {
    const int W = 161, H = 123;
    const std::vector<double> picture = OrdinaryPicture(OrdinaryKind::kStarsOnBlack, W, H, 1);
    const struct {
        const char* name;
        double (*weight)(int x, int y, double picture);
    } shapes[] = {
        {"half the plane unweighted", [](int x, int, double) { return x < W / 2 ? 0.0 : 1.0; }},
        {"five weighted pixels",
         [](int x, int y, double) {
             const int pixels[][2] = {{3, 5}, {80, 60}, {160, 0}, {41, 122}, {120, 99}};
             for (const auto& p : pixels)
                 if (x == p[0] && y == p[1]) return 1.0;
             return 0.0;
         }},
        {"the picture as its own mask", [](int, int, double p) { return p; }},
        {"a box in the corner", [](int x, int y, double) { return x < W / 3 && y < H / 4 ? 0.0 : 1.0; }},
    };
    for (const auto& shape : shapes)
        for (const double scale : {1e-320, 1e-300, 1e-8, 1.0, 1e6, 1e300}) {
            SCOPED_TRACE(testing::Message() << shape.name << " x " << scale);
            std::vector<double> weights(static_cast<size_t>(W) * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    weights[static_cast<size_t>(y) * W + x] =
                        scale * shape.weight(x, y, picture[static_cast<size_t>(y) * W + x]);
            const std::vector<double> data = OrdinaryPicture(OrdinaryKind::kBoxesOnARamp, W, H, 1);
            const std::vector<double> fit = FitOn(WeightedSurfaceFit::Route::kMultigrid, weights, data, W, H);
            // Where the reference's refinement does not settle (a few weighted pixels leave the
            // fit on the smoothness term's smallest eigenvalues), the direct solve stands in.
            std::vector<double> reference = ReferenceWeightedFit(data, weights, W, H);
            if (reference.empty()) reference = FitOn(WeightedSurfaceFit::Route::kSparse, weights, data, W, H);
            ASSERT_EQ(fit.size(), data.size());
            ASSERT_EQ(reference.size(), data.size());
            double worst = 0.0;
            for (size_t i = 0; i < data.size(); ++i) worst = std::max(worst, std::fabs(fit[i] - reference[i]));
            EXPECT_LT(worst, kTolerance);
        }
}

// Planes large enough for several blocks of rows on several levels.
TEST(MultigridWeightedFit, IsBitIdenticalAtAnyThreadCount) {
    const Mask mask = MaskShape("boxes and strokes", 301, 211, 1.0);
    const std::vector<double> data = OrdinaryPicture(OrdinaryKind::kBoxesOnARamp, 301, 211, 1);
    std::vector<std::vector<double>> fits;
    for (int threads : {1, 3, 8}) {
        const ScopedOmpThreads team(threads);
        fits.push_back(FitOn(WeightedSurfaceFit::Route::kMultigrid, mask.weights, data, 301, 211));
    }
    EXPECT_EQ(fits[0], fits[1]);
    EXPECT_EQ(fits[0], fits[2]);
}

// A 4000 x 3000 mask with 400 MiB of room (its weights are copied and planned first): refused at
// once with what it needs, before its solver is built.
TEST(MultigridWeightedFit, RefusesAPlaneBeyondTheMemoryLeftBeforeBuildingIt) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    const Mask mask = MaskShape("one box", 4000, 3000, 1.0);
    WeightedSurfaceFit fit;
    int prepared = 0;
    std::string printed;
    {
        const ScopedAddressSpaceRoom room(int64_t{400} << 20);
        ASSERT_TRUE(room.ok());
        testing::internal::CaptureStdout();
        prepared = fit.Prepare(mask.weights.data(), 4000, 3000);
        printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(prepared, -4);
    EXPECT_FALSE(fit.Prepared());
    EXPECT_NE(printed.find("a 4000 x 3000 plane under these weights needs"), std::string::npos) << printed;
    EXPECT_NE(printed.find("MiB are available"), std::string::npos) << printed;
}

}  // namespace
