#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "foundation/deconv_edge_padder.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/filter_bank.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/reference_weighted_fit.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Padder = CMyDeconvEdgePadder;

struct Geometry {
    int width, height, padX, padY, overlapX, overlapY;
};

std::vector<double> Ramp(int width, int height) {
    std::vector<double> p(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[y * width + x] = 0.1 + 0.6 * x / std::max(width - 1, 1) + 0.2 * y / std::max(height - 1, 1);
    return p;
}

// A cleared record for the plane; the caller frees dst.
EdgePadParams Record(const std::vector<double>& src, const Geometry& g) {
    EdgePadParams p;
    Padder::ClearParams(&p);
    p.src = src.data();
    p.width = g.width;
    p.height = g.height;
    p.padX = g.padX;
    p.padY = g.padY;
    p.overlapX = g.overlapX;
    p.overlapY = g.overlapY;
    return p;
}

// Largest jump between neighbours of the plane taken as periodic (the last column next to the
// first, the last row next to the first): the seam a frequency-domain deconvolution sees.
double MaxPeriodicStep(const double* p, int width, int height) {
    double worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = p[y * width + x];
            worst = std::max(worst, std::fabs(v - p[y * width + (x + 1) % width]));
            worst = std::max(worst, std::fabs(v - p[((y + 1) % height) * width + x]));
        }
    return worst;
}

void ExpectCentreIsSource(const EdgePadParams& p, const std::vector<double>& src) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(p.dst[(y + p.padY) * p.outWidth + x + p.padX], src[y * p.width + x]) << x << ", " << y;
}

class EdgePadder : public ::testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    ScopedWorkingDirectory cwd_;  // the Poisson fills write their picture here
};

TEST_F(EdgePadder, SmoothPaddingSizesCentreAndConstants) {
    const Geometry cases[] = {
        {24, 18, 6, 5, 3, 2}, {9, 7, 0, 4, 1, 1}, {10, 12, 3, 0, 10, 12}, {1, 1, 2, 2, 1, 1}, {13, 5, 7, 1, 4, 5},
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " pad " << g.padX << "," << g.padY
                                        << " overlap " << g.overlapX << "," << g.overlapY);
        const std::vector<double> src = Ramp(g.width, g.height);
        EdgePadParams p = Record(src, g);
        p.dst = static_cast<double*>(std::malloc(8 * sizeof(double)));  // freed and replaced
        ASSERT_EQ(Padder::PadSmooth(&p), 0);
        EXPECT_EQ(p.outWidth, g.width + 2 * g.padX);
        EXPECT_EQ(p.outHeight, g.height + 2 * g.padY);
        ASSERT_NE(p.dst, nullptr);
        ExpectCentreIsSource(p, src);
        std::free(p.dst);

        // The weighted fit reproduces constants, so the margins of a constant plane are that constant.
        const std::vector<double> flat(g.width * g.height, 0.7);
        EdgePadParams q = Record(flat, g);
        ASSERT_EQ(Padder::PadSmooth(&q), 0);
        for (int i = 0; i < q.outWidth * q.outHeight; ++i) ASSERT_NEAR(q.dst[i], 0.7, 1e-9) << i;
        std::free(q.dst);
    }
    EXPECT_FALSE(std::filesystem::exists("surfaceFitOut1.png"));
}

// The smooth padding built the plain way: the three strips with their weights, each filled by
// the direct sparse solve, and the output assembled from them.
std::vector<double> DirectSmoothPadding(const std::vector<double>& src, const Geometry& g) {
    const int W = g.width, H = g.height, ox = g.overlapX, oy = g.overlapY;
    const int sw = 2 * ox + 2 * g.padX, sh = 2 * oy + 2 * g.padY;
    struct Plane {
        int w, h;
        std::vector<double> v, wt;
        double& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
        double& weight(int x, int y) { return wt[static_cast<size_t>(y) * w + x]; }
        void Fill() { v = ReferenceWeightedFit(v, wt, w, h); }
    };
    auto make = [](int w, int h) {
        return Plane{w, h, std::vector<double>(w * h, 0.0), std::vector<double>(w * h, 0.0)};
    };
    Plane s = make(sw, H), t = make(W, sh), q = make(sw, sh);
    for (int y = 0; y < H; ++y)
        for (int c = 0; c < ox; ++c) {
            s.at(c, y) = src[y * W + W - ox + c];
            s.at(sw - ox + c, y) = src[y * W + c];
            s.weight(c, y) = s.weight(sw - ox + c, y) = 0.5;
        }
    s.Fill();
    for (int r = 0; r < oy; ++r)
        for (int x = 0; x < W; ++x) {
            t.at(x, r) = src[(H - oy + r) * W + x];
            t.at(x, sh - oy + r) = src[r * W + x];
            t.weight(x, r) = t.weight(x, sh - oy + r) = 0.5;
        }
    t.Fill();
    for (int r = 0; r < oy; ++r)
        for (int x = 0; x < sw; ++x) {
            q.at(x, r) = s.at(x, H - oy + r);
            q.weight(x, r) = 1.0;
            q.at(x, sh - oy + r) = s.at(x, r);
            q.weight(x, sh - oy + r) = 0.5;
        }
    for (int r = oy; r < sh - oy; ++r)
        for (int c = 0; c < ox; ++c) {
            q.at(c, r) = t.at(W - ox + c, r);
            q.at(sw - ox + c, r) = t.at(c, r);
            q.weight(c, r) = q.weight(sw - ox + c, r) = 0.5;
        }
    q.Fill();
    const int outW = W + 2 * g.padX;
    std::vector<double> out;
    auto row = [&](Plane& band, int bandRow, const double* middle) {
        for (int x = 0; x < g.padX; ++x) out.push_back(band.at(sw / 2 + x, bandRow));
        out.insert(out.end(), middle, middle + W);
        for (int x = 0; x < g.padX; ++x) out.push_back(band.at(ox + x, bandRow));
    };
    for (int r = 0; r < g.padY; ++r) row(q, sh / 2 + r, &t.at(0, sh / 2 + r));
    for (int y = 0; y < H; ++y) row(s, y, &src[y * W]);
    for (int k = 0; k < g.padY; ++k) row(q, oy + k, &t.at(0, oy + k));
    EXPECT_EQ(out.size(), static_cast<size_t>(outW) * (H + 2 * g.padY));
    return out;
}

// The fast fits of the strips (kept from one plane to the next of the same geometry) give the
// padding of the direct solves, within 1e-9 of the plane's range, for several planes and
// geometries in a row.
TEST_F(EdgePadder, SmoothPaddingAgreesWithTheDirectlySolvedStrips) {
    const Geometry geometries[] = {{40, 31, 14, 12, 7, 6}, {40, 31, 14, 12, 7, 6}, {33, 48, 10, 16, 5, 8}};
    const std::vector<double> planes = Texture(40, 48, 3);
    for (int k = 0; k < 3; ++k) {
        const Geometry& g = geometries[k];
        const std::vector<double> src(planes.begin() + k * 40 * 48, planes.begin() + k * 40 * 48 + g.width * g.height);
        EdgePadParams p = Record(src, g);
        ASSERT_EQ(Padder::PadSmooth(&p), 0) << k;
        const std::vector<double> expected = DirectSmoothPadding(src, g);
        double low = expected[0], high = expected[0], worst = 0.0;
        for (size_t i = 0; i < expected.size(); ++i) {
            low = std::min(low, expected[i]);
            high = std::max(high, expected[i]);
            worst = std::max(worst, std::fabs(p.dst[i] - expected[i]));
        }
        EXPECT_LT(worst / (high - low), 1e-9) << k;
        std::free(p.dst);
    }
}

// A ramp has a seam of 0.6 where its right edge meets its left; the padded plane tiles with
// steps close to the ramp's own slope.
TEST_F(EdgePadder, PaddedPlanesTileWithoutSeams) {
    const Geometry g{24, 18, 6, 5, 3, 2};
    const std::vector<double> src = Ramp(g.width, g.height);
    const double seam = MaxPeriodicStep(src.data(), g.width, g.height);
    ASSERT_NEAR(seam, 0.6, 1e-12);

    EdgePadParams smooth = Record(src, g);
    ASSERT_EQ(Padder::PadSmooth(&smooth), 0);
    EXPECT_LT(MaxPeriodicStep(smooth.dst, smooth.outWidth, smooth.outHeight), 0.15 * seam);
    std::free(smooth.dst);

    // The Poisson fills re-solve the whole strip between its outermost known columns and rows, so
    // the margins meet the image less closely, but the seam is still cut to a third.
    EdgePadParams poisson = Record(src, g);
    ASSERT_EQ(Padder::PadSmoothPoisson(&poisson), 0);
    EXPECT_LT(MaxPeriodicStep(poisson.dst, poisson.outWidth, poisson.outHeight), 0.4 * seam);
    std::free(poisson.dst);
}

TEST_F(EdgePadder, PoissonPaddingSizesCentreAndPicture) {
    const Geometry cases[] = {{24, 18, 6, 5, 3, 2}, {9, 7, 2, 3, 1, 2}, {6, 11, 0, 1, 6, 1}};
    for (const Geometry& g : cases) {
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height);
        std::filesystem::remove("surfaceFitOut1.png");
        const std::vector<double> src = Ramp(g.width, g.height);
        EdgePadParams p = Record(src, g);
        ASSERT_EQ(Padder::PadSmoothPoisson(&p), 0);
        EXPECT_EQ(p.outWidth, g.width + 2 * g.padX);
        EXPECT_EQ(p.outHeight, g.height + 2 * g.padY);
        ExpectCentreIsSource(p, src);
        std::free(p.dst);

        // The last Poisson fill is the top/bottom strip: width x (2 overlapY + 2 padY).
        int width = 0, height = 0, channels = 0;
        ASSERT_EQ(
            CMySimpleImageIO::GetImageInfo((cwd_.path() / "surfaceFitOut1.png").c_str(), &width, &height, &channels),
            0);
        EXPECT_EQ(width, g.width);
        EXPECT_EQ(height, 2 * g.overlapY + 2 * g.padY);

        // Constants come back nearly unchanged: the strips' right sides are the Laplacian at pixel
        // spacing while the solve runs on the unit square, so the gap edges only dent the fill (by up to
        // some per cent on the thinnest strips).
        const std::vector<double> flat(g.width * g.height, 0.7);
        EdgePadParams q = Record(flat, g);
        ASSERT_EQ(Padder::PadSmoothPoisson(&q), 0);
        for (int i = 0; i < q.outWidth * q.outHeight; ++i) ASSERT_NEAR(q.dst[i], 0.7, 0.06) << i;
        std::free(q.dst);
    }
}

TEST_F(EdgePadder, PoissonPaddingHandsTheKernelToTheFilterBank) {
    const Geometry g{12, 10, 3, 3, 2, 2};
    const std::vector<double> src = Ramp(g.width, g.height);
    EdgePadParams p = Record(src, g);
    p.fitStages = -2;
    p.kernel = static_cast<double*>(std::calloc(15, sizeof(double)));
    p.kernel[7] = 1.0;
    p.kernelWidth = 5;
    p.kernelHeight = 3;
    ASSERT_EQ(Padder::PadSmoothPoisson(&p), 0);
    const KernelRecord* runTime = TWKernelLib::CTWKernelLibManager::Entry(1);
    EXPECT_EQ(runTime->data, p.kernel);  // owned and freed by the bank from now on
    EXPECT_EQ(runTime->width, 5);
    EXPECT_EQ(runTime->height, 3);
    ExpectCentreIsSource(p, src);
    std::free(p.dst);

    EdgePadParams noKernel = Record(src, g);
    noKernel.fitStages = -2;
    EXPECT_EQ(Padder::PadSmoothPoisson(&noKernel), -1);
    EXPECT_EQ(noKernel.dst, nullptr);
}

TEST_F(EdgePadder, RefusedRecordsKeepTheirDestination) {
    const std::vector<double> src = Ramp(8, 6);
    struct Case {
        const char* name;
        std::function<void(EdgePadParams*)> spoil;
    } cases[] = {
        {"overlapX 0", [](EdgePadParams* p) { p->overlapX = 0; }},
        {"overlapX beyond the width", [](EdgePadParams* p) { p->overlapX = 9; }},
        {"overlapY beyond the height", [](EdgePadParams* p) { p->overlapY = 7; }},
        {"negative padX", [](EdgePadParams* p) { p->padX = -1; }},
        {"negative padY", [](EdgePadParams* p) { p->padY = -2; }},
        {"null source", [](EdgePadParams* p) { p->src = nullptr; }},
        {"zero height", [](EdgePadParams* p) { p->height = 0; }},
        {"absurd margins", [](EdgePadParams* p) { p->padX = p->padY = 1 << 29; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgePadParams p = Record(src, {8, 6, 2, 2, 2, 2});
        c.spoil(&p);
        EXPECT_EQ(Padder::PadSmooth(&p), -1);
        EXPECT_EQ(Padder::PadSmoothPoisson(&p), -1);
        EXPECT_EQ(p.dst, nullptr);
        EXPECT_EQ(p.outWidth, 0);
        EXPECT_EQ(p.outHeight, 0);
    }
    EXPECT_EQ(Padder::PadSmooth(nullptr), -1);
    EXPECT_EQ(Padder::PadSmoothPoisson(nullptr), -1);

    // A strip too thin for the Poisson fill (one row) is a refused fill, reported through.
    const std::vector<double> row = Ramp(8, 1);
    EdgePadParams thin = Record(row, {8, 1, 2, 2, 2, 1});
    EXPECT_EQ(Padder::PadSmoothPoisson(&thin), -1);
    EXPECT_EQ(thin.dst, nullptr);
}

TEST(EdgePadderWithoutStartup, PoissonPaddingNeedsTheFilterBank) {
    ScopedWorkingDirectory cwd;
    CSystemInitializer::Shutdown();
    const std::vector<double> src = Ramp(8, 6);
    EdgePadParams p = Record(src, {8, 6, 2, 2, 2, 2});
    EXPECT_EQ(Padder::PadSmoothPoisson(&p), -1);
    EXPECT_EQ(p.dst, nullptr);
    // The weighted fit builds its kernel on demand.
    ASSERT_EQ(Padder::PadSmooth(&p), 0);
    std::free(p.dst);
}

TEST(ReplicatePadding, RepeatsEdgeValues) {
    struct Case {
        std::vector<double> src;
        int width, height, left, right, top, bottom;
        std::vector<double> expected;
    } cases[] = {
        {{1, 2, 3}, 3, 1, 2, 1, 0, 0, {1, 1, 1, 2, 3, 3}},
        {{1, 2, 3, 4}, 2, 2, 0, 0, 0, 0, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, 2, 2, 1, 0, 1, 2, {1, 1, 2, 1, 1, 2, 3, 3, 4, 3, 3, 4, 3, 3, 4}},
        // Odd sizes made even: right = width mod 2, bottom = height mod 2.
        {{1, 2, 3, 4, 5, 6}, 3, 2, 0, 1, 0, 0, {1, 2, 3, 3, 4, 5, 6, 6}},
        {{5}, 1, 1, 0, 1, 0, 1, {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<double> dst(c.expected.size(), -1.0);
        ReplicatePadParams p{c.src.data(), dst.data(), c.width, c.height, c.left, c.right, c.top, c.bottom};
        ASSERT_EQ(Padder::PadReplicate(&p), 0);
        EXPECT_EQ(dst, c.expected);
    }
    std::vector<double> src(4, 1.0), dst(16, -1.0);
    ReplicatePadParams bad{src.data(), dst.data(), 2, 2, -1, 0, 0, 0};
    EXPECT_EQ(Padder::PadReplicate(&bad), -1);
    bad = {nullptr, dst.data(), 2, 2, 0, 0, 0, 0};
    EXPECT_EQ(Padder::PadReplicate(&bad), -1);
    bad = {src.data(), dst.data(), 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(Padder::PadReplicate(&bad), -1);
    EXPECT_EQ(dst, std::vector<double>(16, -1.0));
    EXPECT_EQ(Padder::PadReplicate(nullptr), -1);
}

TEST(EdgePadParamsRecord, ClearParamsZeroesEveryField) {
    EdgePadParams p;
    std::fill_n(reinterpret_cast<unsigned char*>(&p), sizeof p, 0xAB);
    Padder::ClearParams(&p);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof p, [](unsigned char b) { return b == 0; }));
}

}  // namespace
