#include "platform/bilateral_grid/bilateral_grid.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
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
    int nx = 0, ny = 0, nz = 0;           // cells along x, y, guide
    double rangeScale = 1, guideMin = 0;  // guide cell position = (g - guideMin) * rangeScale
};

// Cells along one axis for data positions 0 ... extent (in cells): the cells holding the
// positions' lower and upper corners plus the padding.
double AxisCells(double extent) { return std::floor(extent) + 2.0 + 2.0 * kPad; }

bool SigmasAcceptable(double sigmaSpatial, double sigmaRange) {
    return sigmaSpatial > 0.0 && sigmaRange > 0.0 && std::isfinite(sigmaSpatial) && std::isfinite(sigmaRange);
}

bool MakeShape(int width, int height, double sigmaSpatial, double sigmaRange, double guideMin, double guideMax,
               Shape* shape) {
    if (width < 1 || height < 1 || !SigmasAcceptable(sigmaSpatial, sigmaRange)) return false;
    if (!std::isfinite(guideMin) || !std::isfinite(guideMax) || guideMax < guideMin) return false;
    const double rangeScale = 1.0 / sigmaRange;
    const double nx = AxisCells((width - 1) / sigmaSpatial);
    const double ny = AxisCells((height - 1) / sigmaSpatial);
    // The same product as every pixel's position: rounding is monotonic, so none lies beyond.
    const double nz = AxisCells((guideMax - guideMin) * rangeScale);
    if (!(nx * ny * nz <= static_cast<double>(kMaxGridCells))) return false;
    shape->nx = static_cast<int>(nx);
    shape->ny = static_cast<int>(ny);
    shape->nz = static_cast<int>(nz);
    shape->rangeScale = rangeScale;
    shape->guideMin = guideMin;
    return true;
}

// Lower cell index (padding included) and fraction of a position given in cells.
inline void Locate(double position, int* cell, double* fraction) {
    const double base = std::floor(position);
    *cell = static_cast<int>(base) + kPad;
    *fraction = position - base;
}

// Cells and fractions of the pixel positions 0 ... size - 1 along a spatial axis.
struct AxisTable {
    std::vector<int> cell;
    std::vector<double> fraction;
    AxisTable(int size, double sigmaSpatial) : cell(static_cast<std::size_t>(size)), fraction(cell.size()) {
        for (int i = 0; i < size; ++i) Locate(i / sigmaSpatial, &cell[i], &fraction[i]);
    }
};

// Blurs independent lines of the grid in place. Line l starts at lineStart(l); it has n
// elements `stride` doubles apart, each a block of Block contiguous doubles (block when Block
// is 0).
template <std::size_t Block, class LineStart>
void BlurLines(double* grid, long long lines, LineStart lineStart, int n, std::size_t stride, std::size_t block,
               const double* taps, std::vector<std::vector<double>>& scratch) {
    const std::size_t b = Block ? Block : block;
#pragma omp parallel for schedule(static)
    for (long long l = 0; l < lines; ++l) {
        double* line = scratch[static_cast<std::size_t>(omp_get_thread_num())].data();
        double* base = grid + lineStart(l);
        for (int i = 0; i < n; ++i) std::copy(base + i * stride, base + i * stride + b, line + i * b);
        for (int i = 0; i < n; ++i) {
            double* out = base + i * stride;
            std::fill(out, out + b, 0.0);
            const int k0 = std::max(-kRadius, -i), k1 = std::min(kRadius, n - 1 - i);
            for (int k = k0; k <= k1; ++k) {
                const double w = taps[k + kRadius];
                const double* in = line + static_cast<std::size_t>(i + k) * b;
                for (std::size_t c = 0; c < b; ++c) out[c] += w * in[c];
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
    if (!SigmasAcceptable(sigmaSpatial, sigmaRange)) return kBadArgument;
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
    std::unique_ptr<AxisTable> columns, rows;
    std::vector<int> bandStarts;  // first pixel row of each run of rows with the same cell row
    try {
        grid.assign(yStride * static_cast<std::size_t>(s.ny), 0.0);
        const std::size_t longest = std::max(s.nx, s.ny) * xStride;
        scratch.assign(static_cast<std::size_t>(std::max(1, omp_get_max_threads())), std::vector<double>(longest));
        columns = std::make_unique<AxisTable>(width, sigmaSpatial);
        rows = std::make_unique<AxisTable>(height, sigmaSpatial);
        for (int y = 0; y < height; ++y)
            if (y == 0 || rows->cell[y] != rows->cell[y - 1]) bandStarts.push_back(y);
        bandStarts.push_back(height);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    double* g = grid.data();
    const double rangeScale = s.rangeScale;

    // Splat. A band of pixel rows with cell row c adds into cell rows c and c + 1 only, so bands
    // whose cell rows have the same parity never touch the same cells: the even ones run in
    // parallel, then the odd ones. Each cell thus receives its additions in one fixed order.
    const long long bands = static_cast<long long>(bandStarts.size()) - 1;
    for (int parity = 0; parity < 2; ++parity) {
#pragma omp parallel for schedule(dynamic, 1)
        for (long long band = 0; band < bands; ++band) {
            const int firstRow = bandStarts[band];
            if ((rows->cell[firstRow] & 1) != parity) continue;
            for (int y = firstRow; y < bandStarts[band + 1]; ++y) {
                const int cy = rows->cell[y];
                const double fy = rows->fraction[y];
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * width + x;
                    int cz;
                    double fz;
                    Locate((guide[at] - guideMin) * rangeScale, &cz, &fz);
                    const double fx = columns->fraction[x], v = input[at];
                    double* cell = g + cy * yStride + columns->cell[x] * xStride + cz * zStride;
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
        }
    }

    // Separable blur along x, y and the guide axis.
    double taps[2 * kRadius + 1];
    double tapSum = 0.0;
    for (int k = -kRadius; k <= kRadius; ++k) tapSum += taps[k + kRadius] = std::exp(-0.75 * k * k);
    for (double& t : taps) t /= tapSum;
    BlurLines<0>(
        g, s.ny, [&](long long l) { return static_cast<std::size_t>(l) * yStride; }, s.nx, xStride, xStride, taps,
        scratch);
    BlurLines<0>(
        g, s.nx, [&](long long l) { return static_cast<std::size_t>(l) * xStride; }, s.ny, yStride, xStride, taps,
        scratch);
    BlurLines<2>(
        g, static_cast<long long>(s.nx) * s.ny, [&](long long l) { return static_cast<std::size_t>(l) * xStride; },
        s.nz, zStride, zStride, taps, scratch);

    // Slice: trilinear reads of value and weight, then the division.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const int cy = rows->cell[y];
        const double fy = rows->fraction[y];
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            int cz;
            double fz;
            Locate((guide[at] - guideMin) * rangeScale, &cz, &fz);
            const double fx = columns->fraction[x];
            const double* cell = g + cy * yStride + columns->cell[x] * xStride + cz * zStride;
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
