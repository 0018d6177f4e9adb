#include "foundation/clamped_bilaplacian.h"

#include <algorithm>
#include <cstddef>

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
