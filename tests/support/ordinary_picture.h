// Pictures as photographs hold them, for tests of the tools that pad and fit: exact black and
// exact white areas, values clipped at both ends, long ramps, sharp edges and fine texture, which
// smooth synthetic textures lack (a fit that decays to nothing inside a black area, a clipped
// edge next to a ramp).
//
// OrdinaryPicture: planar (row-major, x fastest, plane c after plane c - 1), values in [0, 1].
//   kBoxesOnARamp  a ramp from black to white left to right, a black box, a white box, stripes;
//   kStarsOnBlack  mostly exact black, a few bright blobs clipped to white, a faint nebula;
//   kRamp          the ramp alone (grey: every channel the same).
// BlurredByLine: convolution by a horizontal line of `length` pixels (a 9-pixel-wide kernel whose
// middle row holds it), edges replicated; LineKernel is that kernel scaled so its peak is 1.
// WithNoise: plus Gaussian noise of the given deviation from a fixed seed, clipped to [0, 1].
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

enum class OrdinaryKind { kBoxesOnARamp, kStarsOnBlack, kRamp };

inline std::vector<double> OrdinaryPicture(OrdinaryKind kind, int width, int height, int channels) {
    std::vector<double> p(static_cast<size_t>(width) * height * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double ramp = width > 1 ? static_cast<double>(x) / (width - 1) : 0.5;
                double v = ramp;
                if (kind == OrdinaryKind::kBoxesOnARamp) {
                    v = 0.15 + 0.7 * ramp + 0.05 * c;
                    if (x >= width / 8 && x < 3 * width / 8 && y >= height / 8 && y < 3 * height / 8) v = 0.0;
                    if (x >= 5 * width / 8 && x < 7 * width / 8 && y >= 5 * height / 8 && y < 7 * height / 8) v = 1.0;
                    if (y >= height / 2 && y < 5 * height / 8 && x < width / 2) v = (x / 2 + c) % 2 ? 0.8 : 0.3;
                } else if (kind == OrdinaryKind::kStarsOnBlack) {
                    v = 0.0;
                    // Some on the borders, as a crop of the sky has them; dimmer in the first channel.
                    const double stars[][3] = {
                        {0.0, 0.3, 2.5}, {0.7, 0.0, 1.5}, {0.55, 0.75, 3.5}, {1.0, 0.6, 1.0}, {0.2, 0.25, 1.2}};
                    // Sizes in pixels of a 96-pixel-high picture, scaled with the picture.
                    const double scale = std::min(width, height) / 96.0;
                    for (const auto& s : stars) {
                        const double dx = x - s[0] * width, dy = y - s[1] * height, sigma = s[2] * scale;
                        v += (c == 0 ? 0.4 : 1.6) * std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
                    }
                    const double nx = (x - 0.3 * width) / scale, ny = (y - 0.7 * height) / scale;
                    v += std::max(0.0, 0.25 - 0.002 * (nx * nx + ny * ny)) * (1.0 + 0.3 * c);
                    v = std::min(1.0, v < 0.02 ? 0.0 : v);
                }
                p[(static_cast<size_t>(c) * height + y) * width + x] = std::clamp(v, 0.0, 1.0);
            }
    return p;
}

inline std::vector<double> LineKernel(int length) {
    std::vector<double> k(81, 0.0);
    for (int u = 0; u < length; ++u) k[static_cast<size_t>(4 * 9 + 4 - length / 2 + u)] = 1.0;
    return k;
}

inline std::vector<double> BlurredByLine(const std::vector<double>& planes, int width, int height, int channels,
                                         int length) {
    std::vector<double> out(planes.size());
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double sum = 0.0;
                for (int u = 0; u < length; ++u) {
                    const int sx = std::clamp(x - length / 2 + u, 0, width - 1);
                    sum += planes[(static_cast<size_t>(c) * height + y) * width + sx];
                }
                out[(static_cast<size_t>(c) * height + y) * width + x] = sum / length;
            }
    return out;
}

inline std::vector<double> WithNoise(std::vector<double> planes, double deviation, uint64_t seed) {
    uint64_t state = seed;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (double& v : planes) {
        const double gauss = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
        v = std::clamp(v + deviation * gauss, 0.0, 1.0);
    }
    return planes;
}
