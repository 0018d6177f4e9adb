// Synthetic pictures and a quality figure shared by the tests.
//
// Texture: planar images (row-major, x fastest, plane c after plane c - 1) with stripes, checks
// and smooth shading that differ per channel, so blur, mirroring and plane swaps all show.
// AsymmetricPlanes: every sample a distinct multiple of 1/255 (exact in 8 bits).
// Psnr: peak signal-to-noise ratio in dB for samples in [0, 1].
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

inline std::vector<double> Texture(int width, int height, int channels = 1) {
    std::vector<double> p(static_cast<size_t>(width) * height * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p[(static_cast<size_t>(c) * height + y) * width + x] =
                    0.5 + 0.25 * std::sin(0.5 * x + c) * std::cos(0.35 * y) +
                    (((x + 2 * c) / 5 + y / 6) % 2 ? 0.2 : -0.2);
    return p;
}

inline std::vector<double> AsymmetricPlanes(int width, int height, int channels) {
    std::vector<double> image(static_cast<size_t>(width) * height * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image[(static_cast<size_t>(c) * height + y) * width + x] = ((x * 37 + y * 11 + c * 71) % 256) / 255.0;
    return image;
}

inline double Psnr(const double* a, const double* b, size_t n) {
    double se = 0.0;
    for (size_t i = 0; i < n; ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    return 10.0 * std::log10(static_cast<double>(n) / se);
}

inline double Psnr(const double* a, const std::vector<double>& b) { return Psnr(a, b.data(), b.size()); }

inline double Psnr(const std::vector<double>& a, const std::vector<double>& b) { return Psnr(a.data(), b); }
