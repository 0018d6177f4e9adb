// Shared fixtures of the kernel-estimation tests: an asymmetric motion kernel, the blur the
// estimators model (a true convolution with the kernel's origin at (kW/2, kH/2), edges clamped),
// deterministic noise and the relative L2 error of a kernel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kernel_test {

// A bent stroke: heavier at one end, so any turn or mirror of it shows.
inline std::vector<double> AsymmetricKernel(int kW, int kH) {
    std::vector<double> k(static_cast<size_t>(kW) * kH, 0.0);
    for (int i = 0; i < kW; ++i) {
        const int y = std::min(kH - 1, i * i * (kH - 1) / ((kW - 1) * (kW - 1) > 0 ? (kW - 1) * (kW - 1) : 1));
        k[static_cast<size_t>(y) * kW + i] = 1.0 + i;
    }
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
}

// out(x, y) = sum K(u, v) in(x + kW/2 - u, y + kH/2 - v), clamped, per plane.
inline std::vector<double> Blur(const std::vector<double>& in, int w, int h, int channels, const std::vector<double>& k,
                                int kW, int kH) {
    std::vector<double> out(in.size(), 0.0);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0.0;
                for (int v = 0; v < kH; ++v)
                    for (int u = 0; u < kW; ++u) {
                        const int sx = std::clamp(x + kW / 2 - u, 0, w - 1);
                        const int sy = std::clamp(y + kH / 2 - v, 0, h - 1);
                        sum += k[static_cast<size_t>(v) * kW + u] * in[(static_cast<size_t>(c) * h + sy) * w + sx];
                    }
                out[(static_cast<size_t>(c) * h + y) * w + x] = sum;
            }
    return out;
}

// A picture with edges at every orientation and scale: overlapping discs and bars of random
// levels on a smooth ramp (values within [0.05, 0.95]). Unlike a periodic pattern it fixes
// every coefficient of a kernel.
inline std::vector<double> SceneTexture(int w, int h, uint64_t seed = 11) {
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    std::vector<double> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = 0.3 + 0.2 * x / w + 0.1 * y / h;
    const int shapes = w * h / 120;
    for (int s = 0; s < shapes; ++s) {
        const double cx = next() * w, cy = next() * h, r = 1.5 + 6.0 * next(), level = 0.05 + 0.9 * next();
        const bool disc = next() < 0.5;
        for (int y = std::max(0, int(cy - r)); y < std::min(h, int(cy + r) + 1); ++y)
            for (int x = std::max(0, int(cx - r)); x < std::min(w, int(cx + r) + 1); ++x) {
                const double dx = x - cx, dy = y - cy;
                if (disc ? dx * dx + dy * dy <= r * r : std::fabs(dy) <= r * 0.3)
                    p[static_cast<size_t>(y) * w + x] = level;
            }
    }
    return p;
}

// Multiplies every value by 1 + amplitude * u, u uniform in [-1, 1] from a fixed stream.
inline void AddRelativeNoise(std::vector<double>& values, double amplitude, uint64_t seed = 7) {
    for (double& v : values) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
        v *= 1.0 + amplitude * (2.0 * u - 1.0);
    }
}

inline double RelativeError(const double* estimate, const std::vector<double>& truth) {
    double d = 0.0, t = 0.0;
    for (size_t i = 0; i < truth.size(); ++i) {
        d += (estimate[i] - truth[i]) * (estimate[i] - truth[i]);
        t += truth[i] * truth[i];
    }
    return std::sqrt(d / t);
}

}  // namespace kernel_test
