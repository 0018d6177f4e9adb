// The multigrid's line transfers: every row sums to 1 (constants kept), a coarse point's fine point
// takes its value, the cubic transfer reproduces cubics away from the edges and, near an edge, the
// even extension a clamped border implies (a function even about the edge), on lines of odd and
// even length and on coarser levels whose points are further apart; the transposed lists hold the
// same entries; lines too short to coarsen are left as they are.
#include "foundation/line_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Kind = LineInterpolation::Kind;

// (P c)[i] for coarse values c.
double Interpolate(const LineInterpolation& p, int i, const std::vector<double>& coarse) {
    double sum = 0.0;
    for (int k = 0; k < p.Count(i); ++k) sum += p.Weight(i, k) * coarse[static_cast<size_t>(p.Column(i, k))];
    return sum;
}

TEST(LineInterpolation, KeepsConstantsCubicsAndEvenExtensionsAtTheEdges) {
    // Fine lines of n points `spacing` apart; the finest line's edges at -0.5 and end.
    const struct {
        int n;
        double spacing, end;
    } lines[] = {{3, 1, 2.5}, {4, 1, 3.5}, {9, 1, 8.5}, {16, 1, 15.5}, {17, 1, 16.5}, {8, 2, 14.5}, {9, 4, 33.5}};
    for (const auto& line : lines)
        for (const Kind kind : {Kind::kCubic, Kind::kLinear}) {
            SCOPED_TRACE(testing::Message() << line.n << " points " << line.spacing << " apart, "
                                            << (kind == Kind::kCubic ? "cubic" : "linear"));
            const LineInterpolation p = LineInterpolation::Coarsening(line.n, line.spacing, line.end, kind);
            ASSERT_EQ(p.CoarseCount(), (line.n + 1) / 2);
            auto at = [&](int j) { return 2.0 * line.spacing * j; };  // a coarse point's position
            std::vector<double> cubic(static_cast<size_t>(p.CoarseCount())), left(cubic.size()), right(cubic.size());
            auto f = [](double t) { return 0.3 + t * (0.2 + t * (-0.05 + 0.01 * t)); };
            for (int j = 0; j < p.CoarseCount(); ++j) {
                cubic[static_cast<size_t>(j)] = f(at(j));
                left[static_cast<size_t>(j)] = std::pow(at(j) + 0.5, 2);        // even about -0.5
                right[static_cast<size_t>(j)] = std::pow(line.end - at(j), 2);  // even about the end
            }
            for (int i = 0; i < line.n; ++i) {
                double sum = 0.0;
                for (int k = 0; k < p.Count(i); ++k) sum += p.Weight(i, k);
                EXPECT_NEAR(sum, 1.0, 1e-15) << i;
                const double position = i * line.spacing;
                if (i % 2 == 0) {
                    EXPECT_EQ(p.Count(i), 1);
                    EXPECT_EQ(p.Column(i, 0), i / 2);
                }
                if (kind != Kind::kCubic || p.CoarseCount() < 4) continue;
                if (i >= 3 && i + 3 < 2 * p.CoarseCount() - 1) {
                    EXPECT_NEAR(Interpolate(p, i, cubic), f(position), 1e-12) << i;
                }
                if (i < 3) {
                    EXPECT_NEAR(Interpolate(p, i, left), std::pow(position + 0.5, 2), 1e-9) << i;
                }
                if (i >= line.n - 3) {
                    EXPECT_NEAR(Interpolate(p, i, right), std::pow(line.end - position, 2), 1e-9) << i;
                }
            }
            // The transposed lists hold exactly the entries of P.
            std::vector<double> dense(static_cast<size_t>(line.n) * p.CoarseCount(), 0.0),
                transposed(dense.size(), 0.0);
            for (int i = 0; i < line.n; ++i)
                for (int k = 0; k < p.Count(i); ++k)
                    dense[static_cast<size_t>(i) * p.CoarseCount() + p.Column(i, k)] += p.Weight(i, k);
            for (int j = 0; j < p.CoarseCount(); ++j)
                for (int t = p.TransposedBegin(j); t < p.TransposedBegin(j + 1); ++t)
                    transposed[static_cast<size_t>(p.TransposedRow(t)) * p.CoarseCount() + j] += p.TransposedWeight(t);
            EXPECT_EQ(dense, transposed);
        }
}

TEST(LineInterpolation, LeavesLinesTooShortToCoarsen) {
    for (int n : {1, 2}) {
        const LineInterpolation p = LineInterpolation::Coarsening(n, 1.0, n - 0.5, Kind::kCubic);
        EXPECT_FALSE(p.Coarsens());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(p.Count(i), 1);
            EXPECT_EQ(p.Column(i, 0), i);
            EXPECT_EQ(p.Weight(i, 0), 1.0);
        }
    }
}

}  // namespace
