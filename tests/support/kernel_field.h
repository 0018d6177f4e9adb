// A known, smoothly varying blur for calibration tests: every pixel's kernel is an elongated
// Gaussian blob whose width and off-centre shift change across the picture (so turns, mirrors and
// swapped axes all show), the blur it makes (out(x, y) = sum K_xy(u, v) in(x + kW/2 - u,
// y + kH/2 - v), edges clamped, per plane), seeded noise pictures that identify kernels well, and
// the relative L2 error of a kernel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kernel_field {

// The kernel of pixel (x, y) of a width x height picture, kW * kH values summing to 1.
inline std::vector<double> KernelAt(int x, int y, int width, int height, int kW, int kH) {
    const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
    const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
    const double sx = 0.6 + 0.9 * fx, sy = 0.6 + 0.5 * fy;   // widths in pixels
    const double mx = 0.9 * fx - 0.2, my = -0.7 * fy + 0.3;  // shift of the blob's centre
    std::vector<double> k(static_cast<size_t>(kW) * kH);
    double sum = 0.0;
    for (int v = 0; v < kH; ++v)
        for (int u = 0; u < kW; ++u) {
            const double du = u - kW / 2 - mx, dv = v - kH / 2 - my;
            sum += k[static_cast<size_t>(v) * kW + u] = std::exp(-0.5 * (du * du / (sx * sx) + dv * dv / (sy * sy)));
        }
    for (double& value : k) value /= sum;
    return k;
}

// Every pixel's kernel, cell (x, y) at (y * width + x) * kW * kH.
inline std::vector<double> Field(int width, int height, int kW, int kH) {
    std::vector<double> grid;
    grid.reserve(static_cast<size_t>(width) * height * kW * kH);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<double> k = KernelAt(x, y, width, height, kW, kH);
            grid.insert(grid.end(), k.begin(), k.end());
        }
    return grid;
}

// planes planes of width x height, one after another, each blurred by the field.
inline std::vector<double> Blur(const std::vector<double>& in, int width, int height, int planes,
                                const std::vector<double>& field, int kW, int kH) {
    std::vector<double> out(in.size());
    const size_t n = static_cast<size_t>(kW) * kH;
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double* k = field.data() + (static_cast<size_t>(y) * width + x) * n;
                double sum = 0.0;
                for (int v = 0; v < kH; ++v)
                    for (int u = 0; u < kW; ++u) {
                        const int sx = std::clamp(x + kW / 2 - u, 0, width - 1);
                        const int sy = std::clamp(y + kH / 2 - v, 0, height - 1);
                        sum += k[static_cast<size_t>(v) * kW + u] *
                               in[(static_cast<size_t>(p) * height + sy) * width + sx];
                    }
                out[(static_cast<size_t>(p) * height + y) * width + x] = sum;
            }
    return out;
}

// planes planes of uniform noise in [0.1, 0.9], the same for the same seed.
inline std::vector<double> Noise(int width, int height, int planes, uint32_t seed) {
    std::vector<double> out(static_cast<size_t>(width) * height * planes);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    for (double& v : out) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = 0.1 + 0.8 * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    }
    return out;
}

inline double RelativeError(const double* estimate, const double* truth, size_t n) {
    double e = 0.0, t = 0.0;
    for (size_t i = 0; i < n; ++i) {
        e += (estimate[i] - truth[i]) * (estimate[i] - truth[i]);
        t += truth[i] * truth[i];
    }
    return std::sqrt(e / t);
}

}  // namespace kernel_field
