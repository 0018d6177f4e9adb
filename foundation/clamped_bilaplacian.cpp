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

void ApplyWeightedBiLaplacian(const double* in, double* out, int width, int height, const double* const* rowWeights) {
    const int W = width, H = height;
#pragma omp parallel for schedule(dynamic, 1) if (static_cast <long>(W) * H >= kParallelValues)
    for (int y0 = 0; y0 < H; y0 += kRowBlock)
        for (int y = y0; y < std::min(H, y0 + kRowBlock); ++y) {
            const double* r[5];
            for (int v = 0; v < 5; ++v) r[v] = in + static_cast<size_t>(Clamp(y + v - 2, H)) * W;
            const double *m2 = r[0], *m1 = r[1], *c = r[2], *p1 = r[3], *p2 = r[4];
            const double* w = rowWeights[y];
            double* o = out + static_cast<size_t>(y) * W;
            auto clamped = [&](int x) {
                const int a = Clamp(x - 2, W), b = Clamp(x - 1, W), d = Clamp(x + 1, W), e = Clamp(x + 2, W);
                return 20.0 * c[x] - 8.0 * (c[b] + c[d] + m1[x] + p1[x]) + 2.0 * (m1[b] + m1[d] + p1[b] + p1[d]) +
                       (c[a] + c[e] + m2[x] + p2[x]) + w[x] * c[x];
            };
            for (int x = 0; x < std::min(2, W); ++x) o[x] = clamped(x);
            for (int x = 2; x < W - 2; ++x)
                o[x] = 20.0 * c[x] - 8.0 * (c[x - 1] + c[x + 1] + m1[x] + p1[x]) +
                       2.0 * (m1[x - 1] + m1[x + 1] + p1[x - 1] + p1[x + 1]) + (c[x - 2] + c[x + 2] + m2[x] + p2[x]) +
                       w[x] * c[x];
            for (int x = std::max(2, W - 2); x < W; ++x) o[x] = clamped(x);
        }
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
    if (!(bound > 0.0)) return r == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(r) / bound;
}

// The larger of two backward errors; NaN, once met, stays.
inline double Worse(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::max(a, b); }

}  // namespace

double WeightedBiLaplacianResidual(const double* rest, double level, const double* b, double* residual, int width,
                                   int height, const double* const* rowWeights) {
    const int W = width, H = height;
    const LineDifferences lx(W), ly(H);
    const int blocks = (H + kRowBlock - 1) / kRowBlock;
    std::vector<double> worst(static_cast<size_t>(blocks), 0.0);
#pragma omp parallel for schedule(dynamic, 1) if (static_cast <long>(W) * H >= kParallelValues)
    for (int block = 0; block < blocks; ++block) {
        double blockWorst = 0.0;
        for (int y = block * kRowBlock; y < std::min(H, (block + 1) * kRowBlock); ++y) {
            const double* w = rowWeights[y];
            const double* c = rest + static_cast<size_t>(y) * W;
            const double* by = b + static_cast<size_t>(y) * W;
            double* r = residual + static_cast<size_t>(y) * W;
            // A pixel whose 5 x 5 neighbourhood leaves the plane: the merged entries, signed and
            // in magnitude.
            auto edge = [&](int x) {
                double value = w[x] * c[x], bound = w[x] * std::fabs(level + c[x]);
                for (int dy = -2; dy <= 2; ++dy) {
                    if (y + dy < 0 || y + dy >= H) continue;
                    const double* row = rest + static_cast<size_t>(y + dy) * W;
                    const double ey2 = ly.second[5 * static_cast<size_t>(y) + dy + 2];
                    const double ey4 = ly.fourth[5 * static_cast<size_t>(y) + dy + 2];
                    for (int dx = -2; dx <= 2; ++dx) {
                        if (x + dx < 0 || x + dx >= W) continue;
                        double entry = 2.0 * lx.second[5 * static_cast<size_t>(x) + dx + 2] * ey2;
                        if (dy == 0) entry += lx.fourth[5 * static_cast<size_t>(x) + dx + 2];
                        if (dx == 0) entry += ey4;
                        value += entry * row[x + dx];
                        bound += std::fabs(entry) * std::fabs(level + row[x + dx]);
                    }
                }
                r[x] = by[x] - value - level * w[x];
                return Ratio(r[x], bound + std::fabs(by[x]));
            };
            if (y < 2 || y >= H - 2) {
                for (int x = 0; x < W; ++x) blockWorst = Worse(blockWorst, edge(x));
                continue;
            }
            const double *m2 = c - 2 * static_cast<size_t>(W), *m1 = c - W, *p1 = c + W,
                         *p2 = c + 2 * static_cast<size_t>(W);
            for (int x = 0; x < std::min(2, W); ++x) blockWorst = Worse(blockWorst, edge(x));
            for (int x = 2; x < W - 2; ++x) {
                const double value = 20.0 * c[x] - 8.0 * (c[x - 1] + c[x + 1] + m1[x] + p1[x]) +
                                     2.0 * (m1[x - 1] + m1[x + 1] + p1[x - 1] + p1[x + 1]) +
                                     (c[x - 2] + c[x + 2] + m2[x] + p2[x]) + w[x] * c[x];
                auto a = [level](double v) { return std::fabs(level + v); };
                const double bound = (20.0 + w[x]) * a(c[x]) + 8.0 * (a(c[x - 1]) + a(c[x + 1]) + a(m1[x]) + a(p1[x])) +
                                     2.0 * (a(m1[x - 1]) + a(m1[x + 1]) + a(p1[x - 1]) + a(p1[x + 1])) +
                                     (a(c[x - 2]) + a(c[x + 2]) + a(m2[x]) + a(p2[x]));
                r[x] = by[x] - value - level * w[x];
                blockWorst = Worse(blockWorst, Ratio(r[x], bound + std::fabs(by[x])));
            }
            for (int x = std::max(2, W - 2); x < W; ++x) blockWorst = Worse(blockWorst, edge(x));
        }
        worst[static_cast<size_t>(block)] = blockWorst;
    }
    double result = 0.0;
    for (double v : worst) result = Worse(result, v);
    return result;
}
