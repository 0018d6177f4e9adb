/*
 * Takes differences between neighbouring points of a row-major plane along x or y, and measures
 * vectors by their Euclidean length. The difference functions keep the plane's size by writing 0
 * where a point has no neighbour, and return without writing for an empty plane. They write
 * through the pointer ComputeIntoOutput hands them, not to output directly.
 */
#include "foundation/image_differences.h"

#include <cmath>
#include <cstring>

#include "foundation/aliased_output.h"

void ComputeForwardDiffX(const double* input, double* output, unsigned width, int height) {
    if (width == 0 || height <= 0) return;
    ComputeIntoOutput(output, input, static_cast<size_t>(width) * height, [&](double* out) {
        const double* in = input;
        for (int y = 0; y < height; ++y) {
            const double* row = in + static_cast<size_t>(y) * width;
            double* o = out + static_cast<size_t>(y) * width;
            // A row 3, 5, 9 gives 2, 4 and then the closing 0. With width 1 the loop does not run.
            for (unsigned x = 0; x + 1 < width; ++x) o[x] = row[x + 1] - row[x];
            o[width - 1] = 0.0;
        }
    });
}

void ComputeBackwardDiffX(const double* input, double* output, unsigned width, int height) {
    if (width == 0 || height <= 0) return;
    ComputeIntoOutput(output, input, static_cast<size_t>(width) * height, [&](double* out) {
        const double* in = input;
        for (int y = 0; y < height; ++y) {
            const double* row = in + static_cast<size_t>(y) * width;
            double* o = out + static_cast<size_t>(y) * width;
            o[0] = 0.0;
            // The sign is previous minus current, so 3, 5, 9 gives 0, -2, -4. Writing over the
            // input here would spoil row[x - 1] before it is read.
            for (unsigned x = 1; x < width; ++x) o[x] = row[x - 1] - row[x];
        }
    });
}

void ComputeForwardDiffY(const double* input, double* output, unsigned width, int height) {
    if (width == 0 || height <= 0) return;
    ComputeIntoOutput(output, input, static_cast<size_t>(width) * height, [&](double* out) {
        const double* in = input;
        for (int y = 0; y + 1 < height; ++y) {
            const double* row = in + static_cast<size_t>(y) * width;
            double* o = out + static_cast<size_t>(y) * width;
            for (unsigned x = 0; x < width; ++x) o[x] = row[x + width] - row[x];
        }
        // The last row has no row after it; for height 1 this is the only write.
        std::memset(out + static_cast<size_t>(height - 1) * width, 0, sizeof(double) * width);
    });
}

void ComputeBackwardDiffY(const double* input, double* output, unsigned width, int height) {
    if (width == 0 || height <= 0) return;
    ComputeIntoOutput(output, input, static_cast<size_t>(width) * height, [&](double* out) {
        const double* in = input;
        // Row 0 is filled separately because the row above it would lie before the buffer.
        std::memset(out, 0, sizeof(double) * width);
        for (int y = 1; y < height; ++y) {
            const double* row = in + static_cast<size_t>(y) * width;
            double* o = out + static_cast<size_t>(y) * width;
            const double* above = row - width;
            for (unsigned x = 0; x < width; ++x) o[x] = above[x] - row[x];
        }
    });
}

double ComputeL2Distance(const double* a, const double* b, unsigned n) {
    long double sum = 0.0L;
    for (unsigned i = 0; i < n; ++i) {
        // Widening before subtracting keeps the difference from being rounded to double first.
        // With n = 0 the distance is 0.
        const long double d = static_cast<long double>(a[i]) - b[i];
        sum += d * d;
    }
    return static_cast<double>(std::sqrt(sum));
}

double ComputeL2Norm(const double* a, unsigned n) {
    long double sum = 0.0L;
    for (unsigned i = 0; i < n; ++i) sum += static_cast<long double>(a[i]) * a[i];
    return static_cast<double>(std::sqrt(sum));
}
