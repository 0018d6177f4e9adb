/*
 * Reduces arrays of doubles to single quality figures with plain serial loops. The correlation is
 * built on the mean and variance, and both peak ratios on the cropped squared error, so a change
 * to those helpers reaches the measures above them. The residual function stands apart, as it
 * writes arrays and allocates a temporary one.
 */
#include "foundation/image_statistics.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

double ComputeMean(const double* v, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += v[i];
    return sum / n;
}

// Needs one pass, keeping the sum and the sum of squares: 1 and 3 give 10 / 2 - 2 * 2 = 1.
double ComputeVariance(const double* v, int n) {
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += v[i];
        squares += v[i] * v[i];
    }
    const double mean = sum / n;
    return squares / n - mean * mean;
}

double ComputeNormalizedCrossCorrelation(const double* a, const double* b, int n) {
    double products = 0.0;
    for (int i = 0; i < n; ++i) products += a[i] * b[i];
    return (products / n - ComputeMean(a, n) * ComputeMean(b, n)) /
           (std::sqrt(ComputeVariance(a, n)) * std::sqrt(ComputeVariance(b, n)));
}

double ComputeMse(const double* a, const double* b, int width, int height, double /*peak*/, int cropLeft, int cropRight,
                  int cropTop, int cropBottom) {
    double sum = 0.0;
    for (int y = cropTop; y < height - cropBottom; ++y) {
        for (int x = cropLeft; x < width - cropRight; ++x) {
            // The index uses the full width, since a crop narrows the loops but not the row
            // stride.
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const double d = a[i] - b[i];
            sum += d * d;
        }
    }
    const double pixels = static_cast<double>(width - cropLeft - cropRight) * (height - cropTop - cropBottom);
    return sum / pixels;
}

double ComputePsnr(const double* a, const double* b, int width, int height, double peak, int cropLeft, int cropRight,
                   int cropTop, int cropBottom) {
    const double mse = ComputeMse(a, b, width, height, peak, cropLeft, cropRight, cropTop, cropBottom);
    return 10.0 * std::log10(peak * peak / mse);
}

double ComputeStackPsnr(const double* a, const double* b, int width, int height, int frames, double peak, int cropLeft,
                        int cropRight, int cropTop, int cropBottom) {
    const std::size_t frameSize = static_cast<std::size_t>(width) * height;
    double sum = 0.0;
    // Errors are averaged before the logarithm: with peak 1, frame errors 0.01 and 0.03 average to
    // 0.02 and give about 17.0 dB, where averaging the two ratios would give about 17.6.
    for (int f = 0; f < frames; ++f)
        sum += ComputeMse(a + f * frameSize, b + f * frameSize, width, height, peak, cropLeft, cropRight, cropTop,
                          cropBottom);
    return 10.0 * std::log10(peak * peak / (sum / frames));
}

int ComputeScaledResidual(const double* a, const double* b, int n, double* aCopy, double* out) {
    if (n <= 0) return 0;
    double squares = 0.0, products = 0.0;
    for (int i = 0; i < n; ++i) {
        squares += a[i] * a[i];
        products += a[i] * b[i];
    }
    // This factor makes the residual orthogonal to a: sum(a * (a - s b)) = squares - s * products
    // = 0.
    const double s = squares / products;
    // Read everything from a and b before writing, whichever arrays alias.
    std::vector<double> result(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) result[i] = a[i] - s * b[i];
    // a is not needed after this copy. out is written last, so the residual wins where out and
    // aCopy overlap.
    if (aCopy && aCopy != a) std::memmove(aCopy, a, sizeof(double) * n);
    std::memcpy(out, result.data(), sizeof(double) * n);
    return 0;
}
