// Separable resampling of a picture with the seven filters of ResampleFilter.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/imaging/picture.h"

namespace imaging {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The value at 0 is the limit of the quotient; computing it directly would give 0 / 0, a NaN that
// would spread into the weight sum.
double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double p = kPi * x;
    return std::sin(p) / p;
}

double Triangle(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Cubic convolution (Keys) with a = -0.5.
double CubicConvolution(double x) {
    constexpr double a = -0.5;
    x = std::fabs(x);
    // The two pieces give 1 at 0 and 0 at 1 and 2, so a sample position that falls exactly on a
    // source pixel reproduces it when the filter is not stretched.
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

double CubicBSpline(double x) {
    x = std::fabs(x);
    // Unlike the interpolating filters, this one mixes in the neighbours even exactly on a pixel,
    // with weights 1/6, 2/3 and 1/6.
    if (x < 1.0) return 2.0 / 3.0 - x * x + 0.5 * x * x * x;
    if (x < 2.0) {
        const double t = 2.0 - x;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double Lanczos3(double x) {
    x = std::fabs(x);
    return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

double HammingSinc(double x) {
    x = std::fabs(x);
    return x < 3.0 ? Sinc(x) * (0.54 + 0.46 * std::cos(kPi * x / 3.0)) : 0.0;
}

double CutSinc(double x) { return std::fabs(x) < 4.0 ? Sinc(x) : 0.0; }

// Mitchell-Netravali with B = C = 1/3.
double Mitchell(double x) {
    constexpr double b = 1.0 / 3.0;
    constexpr double c = 1.0 / 3.0;
    x = std::fabs(x);
    // The pieces give 8/9 at 0 and 1/18 at 1, so on a source pixel the weights 1/18, 8/9 and 1/18
    // already sum to 1, with slight smoothing.
    if (x < 1.0)
        return ((12.0 - 9.0 * b - 6.0 * c) * x * x * x + (-18.0 + 12.0 * b + 6.0 * c) * x * x + (6.0 - 2.0 * b)) / 6.0;
    if (x < 2.0)
        return ((-b - 6.0 * c) * x * x * x + (6.0 * b + 30.0 * c) * x * x + (-12.0 * b - 48.0 * c) * x +
                (8.0 * b + 24.0 * c)) /
               6.0;
    return 0.0;
}

// A weight function with the distance beyond which it is zero. The radius must not be smaller than
// the function's own cutoff, or BuildTaps would leave out pixels that should contribute; a larger
// one would only add zero taps.
struct FilterShape {
    double (*weight)(double);
    double radius;
};

bool ShapeOf(ResampleFilter filter, FilterShape* shape) {
    switch (filter) {
        case ResampleFilter::kBilinear:
            *shape = {Triangle, 1.0};
            return true;
        case ResampleFilter::kBSpline:
            *shape = {CubicBSpline, 2.0};
            return true;
        case ResampleFilter::kBicubic:
            *shape = {CubicConvolution, 2.0};
            return true;
        case ResampleFilter::kLanczos:
            *shape = {Lanczos3, 3.0};
            return true;
        case ResampleFilter::kHamming:
            *shape = {HammingSinc, 3.0};
            return true;
        case ResampleFilter::kSinc:
            *shape = {CutSinc, 4.0};
            return true;
        case ResampleFilter::kMitchell:
            *shape = {Mitchell, 2.0};
            return true;
    }
    // Reached by a number cast to ResampleFilter that matches no enumerator; Resample then refuses
    // before changing anything.
    return false;
}

// The taps of every output index along one axis: output i reads source index index[i * taps + k]
// with weight weight[i * taps + k] (unused taps have weight 0 and index 0).
struct AxisTaps {
    int taps = 0;
    std::vector<int> index;
    std::vector<double> weight;
};

// Computes positions and weights for one axis, which depend only on the sizes and the filter, so
// every row or column can reuse them. Halving 8 pixels to 4 with the triangle gives stretch 2,
// support 2 and 6 taps. Output 0 has its centre at 0.5 and covers source -1 to 2 with raw weights
// 0.25, 0.75, 0.75, 0.25, which become 0.125, 0.375, 0.375, 0.125.
AxisTaps BuildTaps(int oldSize, int newSize, const FilterShape& shape) {
    const double scale = static_cast<double>(newSize) / oldSize;
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;  // averaging when shrinking
    const double support = shape.radius * stretch;
    AxisTaps axis;
    // At most 2 * support + 1 integers lie within the support, so this count always has room for
    // them, with at least one tap to spare.
    axis.taps = 2 * static_cast<int>(std::ceil(support)) + 2;
    axis.index.assign(static_cast<std::size_t>(newSize) * axis.taps, 0);
    axis.weight.assign(static_cast<std::size_t>(newSize) * axis.taps, 0.0);
    for (int i = 0; i < newSize; ++i) {
        // Maps pixel centres rather than corners, which keeps the picture from shifting: enlarging
        // 2 to 4 puts outputs 0 and 1 at -0.25 and 0.25, symmetric about source pixel 0.
        const double centre = (i + 0.5) / scale - 0.5;
        const int low = static_cast<int>(std::ceil(centre - support));
        const int high = static_cast<int>(std::floor(centre + support));
        int* index = axis.index.data() + static_cast<std::size_t>(i) * axis.taps;
        double* weight = axis.weight.data() + static_cast<std::size_t>(i) * axis.taps;
        double sum = 0.0;
        int k = 0;
        for (int j = low; j <= high && k < axis.taps; ++j, ++k) {
            // Only the index is clamped; the weight below still uses the unclamped j. Several taps
            // may therefore name the same edge pixel, and their weights add up.
            index[k] = std::min(std::max(j, 0), oldSize - 1);  // edge pixels repeated
            weight[k] = shape.weight((j - centre) / stretch);
            sum += weight[k];
        }
        if (std::fabs(sum) > 1e-12) {
            // Dividing by the sum keeps a flat area at its original brightness, both when
            // stretching raises the sum and when a cut-off sinc does not add up to 1.
            for (int t = 0; t < k; ++t) weight[t] /= sum;
        } else {  // cannot happen for these shapes; fall back to the nearest pixel
            std::fill(weight, weight + axis.taps, 0.0);
            index[0] = std::min(std::max(static_cast<int>(std::lround(centre)), 0), oldSize - 1);
            weight[0] = 1.0;
        }
    }
    return axis;
}

uint8_t ToByte(double v) {
    // Written as a negated comparison so that a NaN also becomes 0 instead of reaching the cast.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    // Truncation after adding 0.5 rounds to nearest, so 127.5 becomes 128. Values here are below
    // 255, so the result still fits a byte.
    return static_cast<uint8_t>(v + 0.5);
}

}  // namespace

// Filters each source row to the new width, then combines those rows into the new height. Kind and
// the alpha and palette flags stay as they were, since they describe the loaded file.
bool Picture::Resample(int newWidth, int newHeight, ResampleFilter filter) {
    FilterShape shape;
    if (!IsValid() || !ShapeOf(filter, &shape)) return false;
    if (newWidth < 1 || newHeight < 1 || int64_t(newWidth) * newHeight > kMaxPixels) return false;
    const AxisTaps columns = BuildTaps(width_, newWidth, shape);
    const AxisTaps rows = BuildTaps(height_, newHeight, shape);

    // Horizontal pass: height_ rows of newWidth RGB triples.
    std::vector<double> wide(static_cast<std::size_t>(height_) * newWidth * 3);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* source = rgb_.data() + static_cast<std::size_t>(y) * width_ * 3;
        double* out = wide.data() + static_cast<std::size_t>(y) * newWidth * 3;
        for (int i = 0; i < newWidth; ++i) {
            const int* index = columns.index.data() + static_cast<std::size_t>(i) * columns.taps;
            const double* weight = columns.weight.data() + static_cast<std::size_t>(i) * columns.taps;
            double r = 0.0, g = 0.0, b = 0.0;
            // Runs over the unused taps too; their index 0 is a valid pixel and their weight 0
            // adds nothing.
            for (int k = 0; k < columns.taps; ++k) {
                const uint8_t* p = source + static_cast<std::size_t>(index[k]) * 3;
                r += weight[k] * p[0];
                g += weight[k] * p[1];
                b += weight[k] * p[2];
            }
            // Stored unrounded and unclamped: filters with negative weights can go below 0 or
            // above 255 here, and the vertical pass may bring such values back into range.
            out[3 * i] = r;
            out[3 * i + 1] = g;
            out[3 * i + 2] = b;
        }
    }

    // Vertical pass into bytes.
    const std::size_t rowValues = static_cast<std::size_t>(newWidth) * 3;
    std::vector<uint8_t> resampled(static_cast<std::size_t>(newHeight) * rowValues);
    std::vector<double> sum(rowValues);
    for (int j = 0; j < newHeight; ++j) {
        const int* index = rows.index.data() + static_cast<std::size_t>(j) * rows.taps;
        const double* weight = rows.weight.data() + static_cast<std::size_t>(j) * rows.taps;
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int k = 0; k < rows.taps; ++k) {
            // Skipping a zero tap saves a pass over a whole row of values.
            if (weight[k] == 0.0) continue;
            const double* row = wide.data() + static_cast<std::size_t>(index[k]) * rowValues;
            // Adds one complete row at a time, so memory is read in order instead of jumping
            // between rows for each column.
            for (std::size_t v = 0; v < rowValues; ++v) sum[v] += weight[k] * row[v];
        }
        uint8_t* out = resampled.data() + static_cast<std::size_t>(j) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) out[v] = ToByte(sum[v]);
    }
    // The old dimensions serve as row strides and loop bounds in the passes above, so they change
    // only now, together with the buffer.
    width_ = newWidth;
    height_ = newHeight;
    rgb_ = std::move(resampled);
    return true;
}

}  // namespace imaging
