#include "foundation/clamped_bilaplacian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

const int kRowBlock = 16;
const double kFourth[5] = {1.0, -4.0, 6.0, -4.0, 1.0};
const double kSecond[3] = {-1.0, 2.0, -1.0};

inline int Clamp(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

double ClampedSecondDifference(int i, int j, int n) {
    double sum = 0.0;
    for (int u = -1; u <= 1; ++u)
        if (Clamp(i + u, n) == j) sum += kSecond[u + 1];
    return sum;
}

double ClampedFourthDifference(int i, int j, int n) {
    double sum = 0.0;
    for (int u = -2; u <= 2; ++u)
        if (Clamp(i + u, n) == j) sum += kFourth[u + 2];
    return sum;
}

namespace {

// The merged entries of the clamped second and fourth differences of point i of a line of n
// points towards the points i + d (d = -2 .. 2; 0 where i + d lies outside the line).
struct LineDifferences {
    std::vector<double> second, fourth;  // 5 per point

    explicit LineDifferences(int n) : second(5 * static_cast<size_t>(n)), fourth(second.size()) {
        for (int i = 0; i < n; ++i)
            for (int d = -2; d <= 2; ++d) {
                const bool inside = i + d >= 0 && i + d < n;
                second[5 * static_cast<size_t>(i) + d + 2] = inside ? ClampedSecondDifference(i, i + d, n) : 0.0;
                fourth[5 * static_cast<size_t>(i) + d + 2] = inside ? ClampedFourthDifference(i, i + d, n) : 0.0;
            }
    }
};

// One pixel's contribution to the backward error: |r| over its bound.
inline double Ratio(double r, double bound) {
    if (std::isnan(r) || std::isnan(bound)) return std::numeric_limits<double>::quiet_NaN();
    if (!(bound > 0.0)) return r == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(r) / bound;
}

// The larger of two backward errors; NaN, once met, stays.
inline double Worse(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::max(a, b); }

// Whether a residual is beyond tolerance times its bound (or not finite), without branches.
inline double Beyond(double r, double bound, double tolerance) {
    const double m = std::fabs(r);
    return !(m <= tolerance * bound && m <= std::numeric_limits<double>::max()) ? 1.0 : 0.0;
}

// The residual of pixel x of a row whose 5 x 5 neighbourhood lies inside the plane (rows m2 .. p2
// around it), written to r[x], and its bound: the row's entries (64 in magnitude, with the
// weight) times the solution's size, plus |b|.
inline double InteriorPixel(const double* __restrict m2, const double* __restrict m1, const double* __restrict c,
                            const double* __restrict p1, const double* __restrict p2, const double* __restrict w,
                            const double* __restrict by, double* __restrict r, int x, double level, double scale,
                            double size, double* bound) {
    const double value = 20.0 * c[x] - 8.0 * (c[x - 1] + c[x + 1] + m1[x] + p1[x]) +
                         2.0 * (m1[x - 1] + m1[x + 1] + p1[x - 1] + p1[x + 1]) + (c[x - 2] + c[x + 2] + m2[x] + p2[x]) +
                         w[x] * c[x];
    *bound = (64.0 + w[x]) * size + std::fabs(by[x]);
    return r[x] = by[x] - value - level * (scale * w[x]);
}

// The residual of the pixels x0 .. x1 - 1 of such a row, each judged against its bound: exactly
// (kExact, the largest ratio), or as a count of the residuals beyond tolerance times their bound
// (or not finite), a test without divisions or branches that the compiler turns into vector code.
template <bool kExact>
double InteriorPixels(const double* __restrict m2, const double* __restrict m1, const double* __restrict c,
                      const double* __restrict p1, const double* __restrict p2, const double* __restrict w,
                      const double* __restrict by, double* __restrict r, int x0, int x1, double level, double scale,
                      double size, double tolerance) {
    double judged = 0.0;
    if constexpr (kExact) {
        for (int x = x0; x < x1; ++x) {
            double bound = 0.0;
            const double rx = InteriorPixel(m2, m1, c, p1, p2, w, by, r, x, level, scale, size, &bound);
            judged = Worse(judged, Ratio(rx, bound));
        }
    } else {
        // The count holds whole numbers, so the lanes may add it up in any order.
#pragma omp simd reduction(+ : judged)
        for (int x = x0; x < x1; ++x) {
            double bound = 0.0;
            const double rx = InteriorPixel(m2, m1, c, p1, p2, w, by, r, x, level, scale, size, &bound);
            judged += Beyond(rx, bound, tolerance);
        }
    }
    return judged;
}

// Writes the residual of the rows y0 .. y1 - 1 and judges it as InteriorPixels does (a count of
// the pixels beyond tolerance, or the largest ratio); size is ||scale x||_inf.
template <bool kExact>
double BlockResidual(const double* rest, double level, double scale, double size, const double* b, double* residual,
                     int width, int height, const double* const* rowWeights, const LineDifferences& lx,
                     const LineDifferences& ly, int y0, int y1, double tolerance) {
    const int W = width, H = height;
    double judged = 0.0;
    auto judge = [&](double r, double bound) {
        if constexpr (kExact) judged = Worse(judged, Ratio(r, bound));
        else judged += Beyond(r, bound, tolerance);
    };
    for (int y = y0; y < y1; ++y) {
        const double* w = rowWeights[y];
        const double* c = rest + static_cast<size_t>(y) * W;
        const double* by = b + static_cast<size_t>(y) * W;
        double* r = residual + static_cast<size_t>(y) * W;
        // A pixel whose 5 x 5 neighbourhood leaves the plane: the merged entries.
        auto edge = [&](int x) {
            double value = w[x] * c[x], entries = w[x];
            for (int dy = std::max(-2, -y); dy <= std::min(2, H - 1 - y); ++dy) {
                const double* row = rest + static_cast<size_t>(y + dy) * W;
                const double ey2 = ly.second[5 * static_cast<size_t>(y) + dy + 2];
                const double ey4 = ly.fourth[5 * static_cast<size_t>(y) + dy + 2];
                for (int dx = std::max(-2, -x); dx <= std::min(2, W - 1 - x); ++dx) {
                    double entry = 2.0 * lx.second[5 * static_cast<size_t>(x) + dx + 2] * ey2;
                    if (dy == 0) entry += lx.fourth[5 * static_cast<size_t>(x) + dx + 2];
                    if (dx == 0) entry += ey4;
                    value += entry * row[x + dx];
                    entries += std::fabs(entry);
                }
            }
            r[x] = by[x] - value - level * (scale * w[x]);
            judge(r[x], entries * size + std::fabs(by[x]));
        };
        if (y < 2 || y >= H - 2) {
            for (int x = 0; x < W; ++x) edge(x);
            continue;
        }
        // A pixel of the first or last two columns of an inner row: only its row's entries merge
        // (the same signs meet wherever taps merge, so the magnitudes add).
        const double *m2 = c - 2 * static_cast<size_t>(W), *m1 = c - W, *p1 = c + W,
                     *p2 = c + 2 * static_cast<size_t>(W);
        auto edgeColumn = [&](int x) {
            double value = m2[x] - 4.0 * m1[x] + 6.0 * c[x] - 4.0 * p1[x] + p2[x] + w[x] * c[x];
            double entries = 16.0 + w[x];
            for (int dx = std::max(-2, -x); dx <= std::min(2, W - 1 - x); ++dx) {
                const int t = x + dx;
                const double fourth = lx.fourth[5 * static_cast<size_t>(x) + dx + 2];
                const double second = 2.0 * lx.second[5 * static_cast<size_t>(x) + dx + 2];
                value += fourth * c[t] + second * (2.0 * c[t] - m1[t] - p1[t]);
                entries += std::fabs(fourth) + 4.0 * std::fabs(second);
            }
            r[x] = by[x] - value - level * (scale * w[x]);
            judge(r[x], entries * size + std::fabs(by[x]));
        };
        for (int x = 0; x < std::min(2, W); ++x) edgeColumn(x);
        if (W > 4) {
            const double inner =
                InteriorPixels<kExact>(m2, m1, c, p1, p2, w, by, r, 2, W - 2, level, scale, size, tolerance);
            if constexpr (kExact) judged = Worse(judged, inner);
            else judged += inner;
        }
        for (int x = std::max(2, W - 2); x < W; ++x) edgeColumn(x);
    }
    return judged;
}

// Finds ||scale x||_inf, then runs BlockResidual over fixed blocks of rows and combines their
// results in block order, in one parallel region.
template <bool kExact>
double PlaneResidual(const double* rest, double level, double scale, const double* b, double* residual, int width,
                     int height, const double* const* rowWeights, double tolerance) {
    const int W = width, H = height;
    const LineDifferences lx(W), ly(H);
    const int blocks = (H + kRowBlock - 1) / kRowBlock;
    std::vector<double> results(static_cast<size_t>(blocks), 0.0), largest(results.size(), 0.0);
    const double shift = scale * level;  // infinite when the level alone passes the largest double
    double size = 0.0;
#pragma omp parallel if (static_cast <long>(W) * H >= kParallelValues)
    {
#pragma omp for schedule(static)
        for (int block = 0; block < blocks; ++block) {
            double m = 0.0;
            const size_t first = static_cast<size_t>(block) * kRowBlock * W;
            const size_t last = static_cast<size_t>(std::min(H, (block + 1) * kRowBlock)) * W;
            for (size_t i = first; i < last; ++i) m = std::fmax(m, std::fabs(shift + rest[i]));
            largest[static_cast<size_t>(block)] = m;
        }
#pragma omp single
        for (double m : largest) size = std::fmax(size, m);
#pragma omp for schedule(dynamic, 1)
        for (int block = 0; block < blocks; ++block)
            results[static_cast<size_t>(block)] =
                BlockResidual<kExact>(rest, level, scale, size, b, residual, W, H, rowWeights, lx, ly,
                                      block * kRowBlock, std::min(H, (block + 1) * kRowBlock), tolerance);
    }
    double result = 0.0;
    for (double v : results) result = kExact ? Worse(result, v) : result + v;
    return result;
}

}  // namespace

bool WeightedBiLaplacianResidual(const double* rest, double level, const double* b, double* residual, int width,
                                 int height, const double* const* rowWeights, double tolerance, double scale) {
    return PlaneResidual<false>(rest, level, scale, b, residual, width, height, rowWeights, tolerance) == 0.0;
}

double WeightedBiLaplacianBackwardError(const double* rest, double level, const double* b, double* residual, int width,
                                        int height, const double* const* rowWeights, double scale) {
    return PlaneResidual<true>(rest, level, scale, b, residual, width, height, rowWeights, 0.0);
}
