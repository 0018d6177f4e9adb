// The banded line operators of the multigrid: the clamped differences as the fit's stencil has
// them, the Galerkin product P^T M P equal to the dense product whatever its band grows to, and
// the interior rows (those equal to the middle row) found where the ends stop mattering.
#include "foundation/line_operator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/clamped_bilaplacian.h"

namespace {

using Kind = LineOperator::Kind;

TEST(LineOperator, ItsGalerkinProductIsTheDenseProduct) {
    for (int n : {5, 8, 13, 24})
        for (const Kind kind : {Kind::kIdentity, Kind::kClampedSecond, Kind::kClampedFourth}) {
            SCOPED_TRACE(testing::Message() << n << " points, kind " << static_cast<int>(kind));
            const LineOperator m = LineOperator::Make(kind, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double expected = kind == Kind::kIdentity        ? (i == j ? 1.0 : 0.0)
                                            : kind == Kind::kClampedSecond ? ClampedSecondDifference(i, j, n)
                                                                           : ClampedFourthDifference(i, j, n);
                    const double got = std::abs(j - i) <= m.Radius() ? m.Entry(i, j - i) : 0.0;
                    ASSERT_EQ(got, expected) << i << ", " << j;
                }
            const LineInterpolation p = LineInterpolation::Coarsening(n, 1.0, n - 0.5, LineInterpolation::Kind::kCubic);
            const LineOperator c = m.Galerkin(p);
            const int mc = p.CoarseCount();
            ASSERT_EQ(c.Size(), mc);
            std::vector<double> dense(static_cast<size_t>(mc) * mc, 0.0);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) {
                    const double v = std::abs(k - i) <= m.Radius() ? m.Entry(i, k - i) : 0.0;
                    for (int a = 0; a < p.Count(i); ++a)
                        for (int b = 0; b < p.Count(k); ++b)
                            dense[static_cast<size_t>(p.Column(i, a)) * mc + p.Column(k, b)] +=
                                p.Weight(i, a) * v * p.Weight(k, b);
                }
            for (int i = 0; i < mc; ++i)
                for (int j = 0; j < mc; ++j) {
                    const double got = std::abs(j - i) <= c.Radius() ? c.Entry(i, j - i) : 0.0;
                    EXPECT_NEAR(got, dense[static_cast<size_t>(i) * mc + j], 1e-13) << i << ", " << j;
                }
            // Interior rows repeat the middle one; the rows outside that range do not.
            for (int i = 0; i < mc; ++i) {
                bool same = true;
                for (int d = -c.Radius(); d <= c.Radius(); ++d) same = same && c.Entry(i, d) == c.Entry(mc / 2, d);
                const bool inside = i >= c.InteriorBegin() && i < c.InteriorEnd();
                if (inside) {
                    EXPECT_TRUE(same) << i;
                }
                if (i == c.InteriorBegin() - 1 || i == c.InteriorEnd()) {
                    EXPECT_FALSE(same) << i;
                }
            }
        }
}

}  // namespace
