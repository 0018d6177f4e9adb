#include "platform/bilateral_grid/bilateral_grid.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace bilateral_grid {
namespace {

// Blur taps: a sampled Gaussian of variance 2/3 cell^2; with the trilinear splat and slice
// (variance 1/6 each) the total spread is about one cell, the sigma of the filter.
constexpr int kRadius = 2;
// Cells before the first and after the last data cell: room for the blur to spread.
constexpr int kPad = kRadius;

struct Shape {
    int nx = 0, ny = 0, nz = 0;  // cells along x, y, guide
    double sigmaSpatial = 1, sigmaRange = 1, guideMin = 0;
};

// Cells along one axis for data positions 0 ... extent (in cells): the cells holding the
// positions' lower and upper corners plus the padding.
double AxisCells(double extent) { return std::floor(extent) + 2.0 + 2.0 * kPad; }

bool MakeShape(int width, int height, double sigmaSpatial, double sigmaRange, double guideMin, double guideMax,
               Shape* shape) {
    if (width < 1 || height < 1) return false;
    if (!(sigmaSpatial > 0.0) || !(sigmaRange > 0.0) || !std::isfinite(sigmaSpatial) || !std::isfinite(sigmaRange))
        return false;
    if (!std::isfinite(guideMin) || !std::isfinite(guideMax) || guideMax < guideMin) return false;
    const double nx = AxisCells((width - 1) / sigmaSpatial);
    const double ny = AxisCells((height - 1) / sigmaSpatial);
    const double nz = AxisCells((guideMax - guideMin) / sigmaRange);
    if (!(nx * ny * nz <= static_cast<double>(kMaxGridCells))) return false;
    shape->nx = static_cast<int>(nx);
    shape->ny = static_cast<int>(ny);
    shape->nz = static_cast<int>(nz);
    shape->sigmaSpatial = sigmaSpatial;
    shape->sigmaRange = sigmaRange;
    shape->guideMin = guideMin;
    return true;
}

// Lower cell index (padding included) and fraction of a position given in cells.
inline void Locate(double position, int* cell, double* fraction) {
    const double base = std::floor(position);
    *cell = static_cast<int>(base) + kPad;
    *fraction = position - base;
}

// Blurs independent lines of the grid in place. Line l starts at lineStart(l); it has n
// elements `stride` doubles apart, each a block of `block` contiguous doubles.
template <class LineStart>
void BlurLines(double* grid, long long lines, LineStart lineStart, int n, std::size_t stride, std::size_t block,
               const double* taps, std::vector<std::vector<double>>& scratch) {
#pragma omp parallel for schedule(static)
    for (long long l = 0; l < lines; ++l) {
        std::vector<double>& line = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        double* base = grid + lineStart(l);
        for (int i = 0; i < n; ++i)
            std::copy(base + i * stride, base + i * stride + block, line.begin() + static_cast<std::ptrdiff_t>(i * block));
        for (int i = 0; i < n; ++i) {
            double* out = base + i * stride;
            std::fill(out, out + block, 0.0);
            const int k0 = std::max(-kRadius, -i), k1 = std::min(kRadius, n - 1 - i);
            for (int k = k0; k <= k1; ++k) {
                const double w = taps[k + kRadius];
                const double* in = line.data() + static_cast<std::size_t>(i + k) * block;
                for (std::size_t b = 0; b < block; ++b) out[b] += w * in[b];
            }
        }
    }
}

}  // namespace

std::size_t GridCellCount(int width, int height, double sigmaSpatial, double sigmaRange, double guideMin,
                          double guideMax) {
    Shape shape;
    if (!MakeShape(width, height, sigmaSpatial, sigmaRange, guideMin, guideMax, &shape)) return 0;
    return static_cast<std::size_t>(shape.nx) * shape.ny * shape.nz;
}

int CrossBilateralFilter(const double* input, const double* guide, int width, int height, double sigmaSpatial,
                         double sigmaRange, double* output) {
    if (!input || !guide || !output || width < 1 || height < 1) return kBadArgument;
    if (!(sigmaSpatial > 0.0) || !(sigmaRange > 0.0) || !std::isfinite(sigmaSpatial) || !std::isfinite(sigmaRange))
        return kBadArgument;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    double guideMin = guide[0], guideMax = guide[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(guide[i])) return kBadArgument;
        guideMin = std::min(guideMin, guide[i]);
        guideMax = std::max(guideMax, guide[i]);
    }
    Shape s;
    if (!MakeShape(width, height, sigmaSpatial, sigmaRange, guideMin, guideMax, &s)) return kGridTooLarge;

    // Cell (x, y, z) holds (value, weight) at 2 * ((y * nx + x) * nz + z): the guide axis is
    // contiguous, so the eight corners of a position lie in four short runs.
    const std::size_t zStride = 2, xStride = 2 * static_cast<std::size_t>(s.nz);
    const std::size_t yStride = xStride * static_cast<std::size_t>(s.nx);
    std::vector<double> grid;
    std::vector<std::vector<double>> scratch;
    try {
        grid.assign(yStride * static_cast<std::size_t>(s.ny), 0.0);
        const std::size_t longest = std::max(s.nx, s.ny) * xStride;
        scratch.assign(static_cast<std::size_t>(std::max(1, omp_get_max_threads())), std::vector<double>(longest));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }

    // Splat, in pixel order.
    for (int y = 0; y < height; ++y) {
        int cy;
        double fy;
        Locate(y / sigmaSpatial, &cy, &fy);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            int cx, cz;
            double fx, fz;
            Locate(x / sigmaSpatial, &cx, &fx);
            Locate((guide[at] - s.guideMin) / sigmaRange, &cz, &fz);
            const double v = input[at];
            double* cell = grid.data() + cy * yStride + cx * xStride + cz * zStride;
            for (int dy = 0; dy < 2; ++dy) {
                const double wy = dy ? fy : 1.0 - fy;
                for (int dx = 0; dx < 2; ++dx) {
                    const double wxy = wy * (dx ? fx : 1.0 - fx);
                    double* c = cell + dy * yStride + dx * xStride;
                    c[0] += wxy * (1.0 - fz) * v;
                    c[1] += wxy * (1.0 - fz);
                    c[2] += wxy * fz * v;
                    c[3] += wxy * fz;
                }
            }
        }
    }

    // Separable blur along x, y and the guide axis.
    double taps[2 * kRadius + 1];
    double tapSum = 0.0;
    for (int k = -kRadius; k <= kRadius; ++k) tapSum += taps[k + kRadius] = std::exp(-0.75 * k * k);
    for (double& t : taps) t /= tapSum;
    double* g = grid.data();
    BlurLines(g, s.ny, [&](long long l) { return static_cast<std::size_t>(l) * yStride; }, s.nx, xStride, xStride,
              taps, scratch);
    BlurLines(g, s.nx, [&](long long l) { return static_cast<std::size_t>(l) * xStride; }, s.ny, yStride, xStride,
              taps, scratch);
    BlurLines(g, static_cast<long long>(s.nx) * s.ny, [&](long long l) { return static_cast<std::size_t>(l) * xStride; },
              s.nz, zStride, zStride, taps, scratch);

    // Slice: trilinear reads of value and weight, then the division.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        int cy;
        double fy;
        Locate(y / sigmaSpatial, &cy, &fy);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            int cx, cz;
            double fx, fz;
            Locate(x / sigmaSpatial, &cx, &fx);
            Locate((guide[at] - s.guideMin) / sigmaRange, &cz, &fz);
            const double* cell = g + cy * yStride + cx * xStride + cz * zStride;
            double value = 0.0, weight = 0.0;
            for (int dy = 0; dy < 2; ++dy) {
                const double wy = dy ? fy : 1.0 - fy;
                for (int dx = 0; dx < 2; ++dx) {
                    const double wxy = wy * (dx ? fx : 1.0 - fx);
                    const double* c = cell + dy * yStride + dx * xStride;
                    value += wxy * ((1.0 - fz) * c[0] + fz * c[2]);
                    weight += wxy * ((1.0 - fz) * c[1] + fz * c[3]);
                }
            }
            // Every pixel feeds the cells it reads from, so the weight is positive; the guard
            // keeps the pixel's own value should it ever underflow.
            output[at] = weight > 0.0 ? value / weight : input[at];
        }
    }
    return 0;
}

}  // namespace bilateral_grid
