/*
 * Fills banded matrices on a line, entry by entry from a formula or as the product P^T M P, and
 * marks the run of identical rows around the middle. Both builders set n_ and radius_ before
 * sizing values_, since the entry index depends on them, and run FindInterior last, on final
 * values. Slots whose column falls outside the line stay zero, so row scans read the full band
 * without bounds checks.
 */
#include "foundation/line_operator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/clamped_bilaplacian.h"

LineOperator LineOperator::Make(Kind kind, int n) {
    LineOperator m;
    m.n_ = n;
    m.radius_ = kind == Kind::kIdentity ? 0 : (kind == Kind::kClampedSecond ? 1 : 2);
    m.values_.assign(static_cast<size_t>(n) * m.Width(), 0.0);
    for (int i = 0; i < n; ++i)
        for (int d = -m.radius_; d <= m.radius_; ++d) {
            if (i + d < 0 || i + d >= n) continue;
            const double v = kind == Kind::kIdentity        ? 1.0
                             : kind == Kind::kClampedSecond ? ClampedSecondDifference(i, i + d, n)
                                                            : ClampedFourthDifference(i, i + d, n);
            m.At(i, d) = v;
        }
    m.FindInterior();
    return m;
}

LineOperator LineOperator::Galerkin(const LineInterpolation& p) const {
    const int m = p.CoarseCount();
    // Dense accumulation per coarse row over the columns it can reach, then the band.
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(m));
    int radius = 0;
    for (int i = 0; i < n_; ++i)
        for (int d = -radius_; d <= radius_; ++d) {
            const int k = i + d;
            const double v = (k >= 0 && k < n_) ? Entry(i, d) : 0.0;
            if (v == 0.0) continue;
            // A nonzero M(i, k) adds to every pair of coarse points that rows i and k of P touch,
            // so p must have n_ fine points.
            for (int a = 0; a < p.Count(i); ++a)
                for (int b = 0; b < p.Count(k); ++b) {
                    const int row = p.Column(i, a), column = p.Column(k, b);
                    rows[static_cast<size_t>(row)].emplace_back(column, p.Weight(i, a) * v * p.Weight(k, b));
                }
        }
    // The width is taken before duplicates are summed. The identity on 3 points under linear
    // weights becomes [1.25 0.25; 0.25 1.25], so radius 0 grows to 1.
    for (int row = 0; row < m; ++row)
        for (const auto& [column, v] : rows[static_cast<size_t>(row)])
            if (v != 0.0) radius = std::max(radius, std::abs(column - row));
    LineOperator c;
    c.n_ = m;
    c.radius_ = radius;
    c.values_.assign(static_cast<size_t>(m) * c.Width(), 0.0);
    for (int row = 0; row < m; ++row)
        for (const auto& [column, v] : rows[static_cast<size_t>(row)]) c.At(row, column - row) += v;
    c.FindInterior();
    return c;
}

void LineOperator::FindInterior() {
    const int middle = n_ / 2;
    auto same = [&](int i) {
        for (int d = -radius_; d <= radius_; ++d)
            if (Entry(i, d) != Entry(middle, d)) return false;
        return true;
    };
    // The walks compare exactly and stop at the first differing row on either side, so an equal
    // row beyond it is not counted. An empty line has no middle row to read and keeps an empty
    // range.
    interiorBegin_ = interiorEnd_ = middle;
    if (n_ == 0) return;
    while (interiorBegin_ > 0 && same(interiorBegin_ - 1)) --interiorBegin_;
    while (interiorEnd_ < n_ && same(interiorEnd_)) ++interiorEnd_;
}

double LineOperator::AbsoluteRowSum(int i) const {
    double sum = 0.0;
    for (int d = -radius_; d <= radius_; ++d) sum += std::fabs(Entry(i, d));
    return sum;
}
