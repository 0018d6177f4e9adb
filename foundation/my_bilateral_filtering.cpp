/*
 * Smooths image planes by replacing a pixel with a weighted mean of its surroundings, where a
 * neighbour counts for less the farther away it lies and the more its value differs. The grey and
 * colour filters walk the window directly, taking distance weights from a table built once per
 * call and working out value weights as they go; the cross filter hands its planes to the
 * bilateral grid library. An entry point checks the record before doing any work, so a refused
 * record leaves the output as it was. The methods are static and share no state between calls.
 */
#include "foundation/my_bilateral_filtering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/aliased_output.h"
#include "foundation/colour_conversion.h"
#include "platform/bilateral_grid/bilateral_grid.h"

namespace {

// Sigmas whose squares neither underflow nor overflow, so that every centre weight is exactly 1.
constexpr double kSmallestSigma = 1e-100;
// Squared, the two limits give 1e-200 and 1e200, both ordinary doubles, so 2 sigma^2 is neither
// zero nor infinite where the weights divide by it.
constexpr double kLargestSigma = 1e100;

// NaN fails both comparisons, so it is refused along with zero, negative and infinite sigmas.
bool SigmaAcceptable(double sigma) { return sigma >= kSmallestSigma && sigma <= kLargestSigma; }

// Checks the fields every filter reads; prints why a record is refused.
bool RecordAcceptable(const BilateralFilterParams* p, const char* filter) {
    if (!p || !p->input || !p->output) {
        std::printf("%s: missing input or output plane.\n", filter);
        return false;
    }
    if (p->width < 1 || p->height < 1) {
        std::printf("%s: bad image size %d x %d.\n", filter, p->width, p->height);
        return false;
    }
    if (!SigmaAcceptable(p->sigmaSpatial) || !SigmaAcceptable(p->sigmaRange)) {
        std::printf("%s: sigmas must lie between %g and %g (spatial %g, range %g).\n", filter, kSmallestSigma,
                    kLargestSigma, p->sigmaSpatial, p->sigmaRange);
        return false;
    }
    return true;
}

// Kept apart from RecordAcceptable because the grid filter does not read the radius. A radius of 0
// passes and leaves just the centre pixel in the window.
bool WindowAcceptable(const BilateralFilterParams* p, const char* filter) {
    if (p->radius < 0) {
        std::printf("%s: negative window radius %d.\n", filter, p->radius);
        return false;
    }
    return true;
}

// The window is clipped to the plane, so offsets beyond its larger side are never used.
int EffectiveRadius(const BilateralFilterParams& p) { return std::min(p.radius, std::max(p.width, p.height) - 1); }

// exp(-(i^2 + j^2) / (2 sigma^2)) for offsets -r ... r, row-major.
std::vector<double> SpatialWeights(int r, double sigma) {
    // The callers pass r from EffectiveRadius: a radius of 100 on an 8 x 5 plane becomes 7, so the
    // table is 15 x 15 rather than 201 x 201.
    const int side = 2 * r + 1;
    std::vector<double> table(static_cast<std::size_t>(side) * side);
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            table[static_cast<std::size_t>(j + r) * side + (i + r)] =
                std::exp(-(i * i + j * j) / (2.0 * sigma * sigma));
    return table;
}

}  // namespace

CMyBilateralFiltering::~CMyBilateralFiltering() = default;

// The guide is compared by address, not by content. A null record falls through to FilterGrey,
// whose check refuses it.
int CMyBilateralFiltering::Filter(BilateralFilterParams* params) {
    if (params && params->guide && params->guide != params->input) return FilterCrossFast(params);
    return FilterGrey(params);
}

int CMyBilateralFiltering::FilterGrey(BilateralFilterParams* params) {
    const char* name = "Bilateral filter";
    if (!RecordAcceptable(params, name) || !WindowAcceptable(params, name)) return -1;
    const BilateralFilterParams& p = *params;
    const int width = p.width, height = p.height, r = EffectiveRadius(p), side = 2 * r + 1;
    const double rangeScale = 1.0 / (2.0 * p.sigmaRange * p.sigmaRange);
    try {
        const std::vector<double> spatial = SpatialWeights(r, p.sigmaSpatial);
        // The callback writes to the buffer it is handed, not to p.output, because later windows
        // still read p.input and must not meet values that are already filtered.
        ComputeIntoOutput(p.output, p.input, static_cast<std::size_t>(width) * height, [&](double* result) {
            for (int y = 0; y < height; ++y) {
                const int y0 = std::max(y - r, 0), y1 = std::min(y + r, height - 1);
                for (int x = 0; x < width; ++x) {
                    const int x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
                    const double c = p.input[static_cast<std::size_t>(y) * width + x];
                    double sum = 0.0, weightSum = 0.0;
                    for (int ny = y0; ny <= y1; ++ny) {
                        const double* row = p.input + static_cast<std::size_t>(ny) * width;
                        // Shifted so that g[nx] is the weight for offset nx - x. With r = 2, side
                        // = 5, x = 10, nx = 9 and ny = y the index is 10 + 2 - 10 + 9 = 11: row 2,
                        // column 1, which is offset -1.
                        const double* g = spatial.data() + static_cast<std::size_t>(ny - y + r) * side + r - x;
                        for (int nx = x0; nx <= x1; ++nx) {
                            const double v = row[nx], d = v - c;
                            // With sigmaRange 10, a difference of 10 scales the weight by
                            // exp(-0.5), about 0.61, and one of 30 by exp(-4.5), about 0.01.
                            const double w = g[nx] * std::exp(-d * d * rangeScale);
                            sum += w * v;
                            weightSum += w;
                        }
                    }
                    // For finite values the centre pixel adds a weight of exactly 1, so the
                    // divisor cannot be zero. Dividing also makes up for the part of the window
                    // clipped off at the borders.
                    result[static_cast<std::size_t>(y) * width + x] = sum / weightSum;
                }
            }
        });
    } catch (const std::bad_alloc&) {
        std::printf("%s: out of memory.\n", name);
        return -3;
    }
    return 0;
}

int CMyBilateralFiltering::FilterColor(BilateralFilterParams* params) {
    const char* name = "Colour bilateral filter";
    if (!RecordAcceptable(params, name) || !WindowAcceptable(params, name)) return -1;
    const BilateralFilterParams& p = *params;
    const int width = p.width, height = p.height, r = EffectiveRadius(p), side = 2 * r + 1;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<double> spatial, yuv;
    // Both allocations come before the first write to the output, so running out of memory leaves
    // it untouched.
    try {
        spatial = SpatialWeights(r, p.sigmaSpatial);
        yuv.resize(3 * n);
    } catch (const std::bad_alloc&) {
        std::printf("%s: out of memory.\n", name);
        return -3;
    }
    double* Y = yuv.data();
    double* U = Y + n;
    double* V = U + n;
    for (std::size_t i = 0; i < n; ++i) RgbToYuv(p.input[i], p.input[n + i], p.input[2 * n + i], &Y[i], &U[i], &V[i]);

    const double rangeSigma = 0.65 * p.sigmaRange;
    const double rangeScale = 1.0 / (2.0 * rangeSigma * rangeSigma);
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r, height - 1);
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            const double yc = Y[at], uc = U[at], vc = V[at];
            double sy = 0.0, su = 0.0, sv = 0.0, weightSum = 0.0;
            for (int ny = y0; ny <= y1; ++ny) {
                const std::size_t rowStart = static_cast<std::size_t>(ny) * width;
                const double* g = spatial.data() + static_cast<std::size_t>(ny - y + r) * side + r - x;
                for (int nx = x0; nx <= x1; ++nx) {
                    const std::size_t k = rowStart + nx;
                    const double dy = Y[k] - yc, du = U[k] - uc, dv = V[k] - vc;
                    // One weight from the joint colour distance serves the three channels, so they
                    // are averaged over the same neighbours and an edge in one channel holds back
                    // the others too.
                    const double w = g[nx] * std::exp(-(dy * dy + du * du + dv * dv) * rangeScale);
                    sy += w * Y[k];
                    su += w * U[k];
                    sv += w * V[k];
                    weightSum += w;
                }
            }
            // The output planes may be the input ones: every pixel's colour is already in YUV.
            YuvToRgb(sy / weightSum, su / weightSum, sv / weightSum, &p.output[at], &p.output[n + at],
                     &p.output[2 * n + at]);
        }
    }
    return 0;
}

int CMyBilateralFiltering::FilterCrossFast(BilateralFilterParams* params) {
    const char* name = "Fast bilateral filter";
    if (!RecordAcceptable(params, name)) return -1;
    const BilateralFilterParams& p = *params;
    const double* guide = p.guide ? p.guide : p.input;
    const int status =
        bilateral_grid::CrossBilateralFilter(p.input, guide, p.width, p.height, p.sigmaSpatial, p.sigmaRange, p.output);
    // Maps the library's status to this class's codes. Null planes, bad sizes and bad sigmas were
    // refused above, which is why the bad-argument message speaks of the guide alone.
    switch (status) {
        case 0:
            return 0;
        case bilateral_grid::kBadArgument:
            std::printf("%s: the guide image holds values that are not finite.\n", name);
            return -1;
        case bilateral_grid::kGridTooLarge:
            std::printf("%s: sigmas too small for a %d x %d image (spatial %g, range %g).\n", name, p.width, p.height,
                        p.sigmaSpatial, p.sigmaRange);
            return -2;
        default:
            std::printf("%s: out of memory.\n", name);
            return -3;
    }
}
