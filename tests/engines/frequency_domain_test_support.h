// Shared fixtures of the frequency-domain engine tests: a textured plane, a motion kernel, the
// circular blur the engines model, deterministic noise and PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/kernel_convolution.h"

namespace fdtest {

inline std::vector<double> Texture(int w, int h) {
    std::vector<double> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = 0.5 + 0.2 * std::sin(0.6 * x) * std::cos(0.35 * y) +
                                                ((x / 6 + y / 5) % 2 ? 0.18 : -0.18) +
                                                0.05 * std::sin(1.7 * x + 0.9 * y);
    return p;
}

// A diagonal motion blur of kw x kh samples, unit sum.
inline std::vector<double> MotionKernel(int kw, int kh) {
    std::vector<double> k(static_cast<size_t>(kw) * kh, 0.0);
    for (int i = 0; i < kw; ++i) k[static_cast<size_t>(i * (kh - 1) / (kw - 1 > 0 ? kw - 1 : 1)) * kw + i] = 1.0;
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
}

inline std::vector<double> Blur(const std::vector<double>& plane, int w, int h, const std::vector<double>& k, int kw,
                                int kh) {
    std::vector<double> out(plane.size());
    ConvolveFft(plane.data(), w, h, k.data(), kw, kh, out.data());
    return out;
}

// Uniform noise in [-amplitude, amplitude] from a fixed linear congruential stream.
inline void AddNoise(std::vector<double>& plane, double amplitude, std::uint64_t seed = 12345) {
    for (double& v : plane) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
        v += amplitude * (2.0 * u - 1.0);
    }
}

inline double Psnr(const double* a, const std::vector<double>& b) {
    double se = 0.0;
    for (size_t i = 0; i < b.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    return 10.0 * std::log10(1.0 / (se / static_cast<double>(b.size())));
}

inline std::vector<double> Copy(const double* p, size_t n) { return std::vector<double>(p, p + n); }

}  // namespace fdtest
