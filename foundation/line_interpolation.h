// Interpolation from a coarse line of points to a fine one, the one-dimensional transfer of the
// multigrid that solves the weighted fit (weighted_fit_multigrid.h).
//
// The fine line has n points; coarse point j sits on fine point 2j, so the coarse line has
// (n + 1) / 2 points (lines of fewer than 3 points are not coarsened: the interpolation is then
// the identity). Positions are counted in points of the finest line, where the plane's edges lie
// half a point beyond the first and the last point (a clamped border is a mirror there): fine
// point i of a line whose points are `spacing` apart sits at i * spacing, and the edges at -0.5
// and `end` (the finest line's length less 0.5).
//
// Cubic: a fine point on a coarse point takes its value; any other takes the cubic through the
// four nearest of the coarse points and their mirror images in the two edges (the image of a
// point carries its value), so the transfer keeps cubics in the middle and even extensions at the
// edges, where a line of a clamped plane flattens. Linear: a fine point between two coarse points
// takes their mean, one beyond the last coarse point that point's value. Both keep constants
// (every row of P sums to 1).
//
// Row i of P has Count(i) entries (at most kMaxEntries): coarse point Column(i, k) with weight
// Weight(i, k). Transposed lists every coarse point's fine points, for restriction by P^T.
#pragma once

#include <cstddef>
#include <vector>

class LineInterpolation {
public:
    static constexpr int kMaxEntries = 4;
    enum class Kind { kCubic, kLinear };

    static LineInterpolation Coarsening(int fineCount, double spacing, double end, Kind kind);

    int FineCount() const { return fine_; }
    int CoarseCount() const { return coarse_; }
    bool Coarsens() const { return coarse_ < fine_; }

    int Count(int i) const { return count_[static_cast<std::size_t>(i)]; }
    int Column(int i, int k) const { return column_[static_cast<std::size_t>(i) * kMaxEntries + k]; }
    double Weight(int i, int k) const { return weight_[static_cast<std::size_t>(i) * kMaxEntries + k]; }

    // The fine points of coarse point j: TransposedBegin(j) .. TransposedBegin(j + 1) - 1 index
    // TransposedRow (the fine point) and TransposedWeight.
    int TransposedBegin(int j) const { return start_[static_cast<std::size_t>(j)]; }
    int TransposedRow(int t) const { return rows_[static_cast<std::size_t>(t)]; }
    double TransposedWeight(int t) const { return weights_[static_cast<std::size_t>(t)]; }

private:
    void Transpose();

    int fine_ = 0, coarse_ = 0;
    std::vector<int> count_, column_;
    std::vector<double> weight_;
    std::vector<int> start_, rows_;
    std::vector<double> weights_;
};
