/*
 * Builds normalised Gaussian and box kernels and short difference kernels, centres arrays in
 * larger zeroed planes, and moves or cuts a kernel according to where its large values lie. The
 * padded builders chain two steps: a fresh kernel goes straight into PadCentered with freeSource
 * 1, so a failed build arrives there as null and comes out as null. No state is kept between
 * calls. CenterKernel writes into the caller's buffer, while the builders, the paddings and a real
 * crop allocate their result.
 */
#include "foundation/kernel_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fft/fft_memory.h"

namespace {

// The division tests the byte count for overflow before it is formed. Zero is refused because
// malloc(0) may return null or a pointer, which would blur what null means to the callers.
double* NewArray(std::size_t count) {
    if (count == 0 || count > static_cast<std::size_t>(-1) / sizeof(double)) return nullptr;
    return static_cast<double*>(std::malloc(count * sizeof(double)));
}

double* NewKernel(std::initializer_list<double> values) {
    double* k = NewArray(values.size());
    if (k) std::copy(values.begin(), values.end(), k);
    return k;
}

// Shared body of both paddings; roundUp matters only when the size difference is odd. A 3-wide
// source in an 8-wide plane starts at column (8 - 3 + 1)/2 = 3 with it and at 5/2 = 2 without.
// Rounding up puts source sample width/2 on column outWidth/2 when outWidth is even: here sample 1
// on column 4.
double* PadWithOffsets(const double* source, int width, int height, int outWidth, int outHeight, int freeSource,
                       bool roundUp) {
    double* out = nullptr;
    if (source && width >= 1 && height >= 1 && outWidth >= width && outHeight >= height) {
        const std::size_t count = static_cast<std::size_t>(outWidth) * outHeight;
        out = FftMallocArray<double>(count);
        if (out) {
            // Both offsets would be 0 here, since (0 + 1)/2 is 0 too, so one copy replaces the
            // clearing and the row loop.
            if (outWidth == width && outHeight == height) {
                std::memcpy(out, source, count * sizeof(double));
            } else {
                std::memset(out, 0, count * sizeof(double));
                const int round = roundUp ? 1 : 0;
                const int x0 = (outWidth - width + round) / 2;
                const int y0 = (outHeight - height + round) / 2;
                for (int y = 0; y < height; ++y)
                    std::memcpy(out + static_cast<std::size_t>(y0 + y) * outWidth + x0,
                                source + static_cast<std::size_t>(y) * width, sizeof(double) * width);
            }
        }
    }
    // Stands outside the checks so that a refused or failed padding releases the source as well. A
    // caller passing 1 must not touch the source afterwards, and it must have come from malloc.
    if (freeSource == 1 && source) std::free(const_cast<double*>(source));
    return out;
}

}  // namespace

double* BuildGaussianKernel(unsigned width, unsigned height, double sigma) {
    // The form !(sigma > 0.0) refuses a NaN sigma too, which sigma <= 0.0 would let through.
    if (width == 0 || height == 0 || !(sigma > 0.0) || !std::isfinite(sigma)) return nullptr;
    double* k = NewArray(static_cast<std::size_t>(width) * height);
    if (!k) return nullptr;
    // An even size puts the centre between two samples: width 4 gives 1.5, so columns 1 and 2
    // weigh the same.
    const double cx = (width - 1) * 0.5, cy = (height - 1) * 0.5;
    const double denominator = 2.0 * sigma * sigma;
    double sum = 0.0;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double v = std::exp(-(dx * dx + dy * dy) / denominator);
            k[static_cast<std::size_t>(y) * width + x] = v;
            sum += v;
        }
    }
    // The negated test also catches a NaN sum: if 2 sigma^2 itself underflows to 0, a sample lying
    // exactly on the centre becomes 0/0.
    if (!(sum > 0.0)) {  // sigma so small that every value underflowed
        std::free(k);
        return nullptr;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // For 3 x 1 and sigma 1 the raw values 0.6065, 1, 0.6065 sum to 2.2131 and become 0.2741,
    // 0.4519, 0.2741.
    for (std::size_t i = 0; i < count; ++i) k[i] /= sum;
    return k;
}

double* BuildBoxKernel(unsigned width, unsigned height) {
    if (width == 0 || height == 0) return nullptr;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    double* k = NewArray(count);
    if (!k) return nullptr;
    // The product is formed in double because width * height in unsigned arithmetic could wrap.
    const double v = 1.0 / (static_cast<double>(width) * height);
    std::fill(k, k + count, v);
    return k;
}

double* PadCentered(const double* source, int width, int height, int outWidth, int outHeight, int freeSource) {
    return PadWithOffsets(source, width, height, outWidth, outHeight, freeSource, true);
}

double* PadCenteredFloor(const double* source, int width, int height, int outWidth, int outHeight, int freeSource) {
    return PadWithOffsets(source, width, height, outWidth, outHeight, freeSource, false);
}

double* BuildPaddedGaussianKernel(unsigned width, unsigned height, double sigma, int outWidth, int outHeight) {
    return PadCentered(BuildGaussianKernel(width, height, sigma), static_cast<int>(width), static_cast<int>(height),
                       outWidth, outHeight, 1);
}

double* BuildPaddedBoxKernel(unsigned width, unsigned height, int outWidth, int outHeight) {
    return PadCentered(BuildBoxKernel(width, height), static_cast<int>(width), static_cast<int>(height), outWidth,
                       outHeight, 1);
}

double* BuildPaddedDiffKernelX(int outWidth, int outHeight) {
    // In an 8 x 8 plane the 1 lands at column (8 - 2 + 1)/2 = 3 and the -1 at column 4, both in
    // row 4.
    return PadCentered(NewDiffKernelX(), 2, 1, outWidth, outHeight, 1);
}

double* BuildPaddedDiffKernelY(int outWidth, int outHeight) {
    return PadCentered(NewDiffKernelY(), 1, 2, outWidth, outHeight, 1);
}

double* NewDiffKernelX() { return NewKernel({1.0, -1.0}); }
// Convolution reverses the kernel, so centred on the middle value this gives input(x + 1) -
// input(x): the first value weights the right-hand neighbour.
double* NewForwardDiffKernelX() { return NewKernel({1.0, -1.0, 0.0}); }
double* NewBackwardDiffKernelX() { return NewKernel({0.0, -1.0, 1.0}); }
// The Y kernels hold the same values as the X ones; it is the size passed along with them, 1 x 2
// or 1 x 3, that makes them act vertically.
double* NewDiffKernelY() { return NewKernel({1.0, -1.0}); }
double* NewForwardDiffKernelY() { return NewKernel({1.0, -1.0, 0.0}); }
double* NewBackwardDiffKernelY() { return NewKernel({0.0, -1.0, 1.0}); }

int CenterKernel(const double* kernel, double* output, int width, int height) {
    if (!kernel || !output || width < 1 || height < 1) return -1;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    double m = -1.0;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, kernel[i]);
    // When the maximum is 0 or below, no value lies strictly above a quarter of it, so s stays 0
    // and the call ends with -2.
    const double threshold = 0.25 * m;
    double s = 0.0, sx = 0.0, sy = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = kernel[static_cast<std::size_t>(y) * width + x];
            if (v > threshold) {
                s += v;
                sx += v * x;
                sy += v * y;
            }
        }
    }
    // With s at 0 the quotient is NaN, which floor passes on and the test below rejects before the
    // conversion to int. For width 5 and centroid 3, floor(3 - 2.5 + 0.5) = 1 moves the mass one
    // column left, onto column 2.
    const double fx = std::floor(sx / s - width * 0.5 + 0.5);
    const double fy = std::floor(sy / s - height * 0.5 + 0.5);
    if (!(s != 0.0) || !std::isfinite(fx) || !std::isfinite(fy)) {
        if (output != kernel) std::memcpy(output, kernel, count * sizeof(double));
        return -2;
    }
    // A shift of a whole size or more moves everything out; keep the integers in range.
    const int dx = static_cast<int>(std::clamp(fx, -static_cast<double>(width), static_cast<double>(width)));
    const int dy = static_cast<int>(std::clamp(fy, -static_cast<double>(height), static_cast<double>(height)));

    std::vector<double> temporary;
    double* target = output;
    // In place, the row copies could overwrite rows not yet read, and memcpy does not allow
    // overlap, so the result is assembled in a zeroed plane first.
    if (output == kernel) {
        temporary.assign(count, 0.0);
        target = temporary.data();
    }
    const int columns = width - std::abs(dx);
    // y runs over the source rows whose target row y - dy lies inside. Columns work alike: with
    // width 5 and dx 1, source columns 1 to 4 go to 0 to 3; with dx -1, columns 0 to 3 go to 1 to
    // 4.
    for (int y = std::max(0, dy); y < std::min(height, height + dy); ++y) {
        if (columns <= 0) break;
        const int srcX = std::max(0, dx);
        std::memcpy(target + static_cast<std::size_t>(y - dy) * width + (srcX - dx),
                    kernel + static_cast<std::size_t>(y) * width + srcX, sizeof(double) * columns);
    }
    if (target != output) std::memcpy(output, target, count * sizeof(double));
    return 0;
}

int CropKernel(const double* kernel, int width, int height, double** out, int* outWidth, int* outHeight,
               int keepWhole) {
    if (!kernel || !out || !outWidth || !outHeight || width < 1 || height < 1) return -1;
    if (keepWhole == 1) {
        *out = const_cast<double*>(kernel);
        *outWidth = width;
        *outHeight = height;
        return 1;
    }
    *out = nullptr;
    *outWidth = *outHeight = 0;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Starting at 0 keeps the threshold from going negative, so a kernel without a positive value
    // yields -2.
    double m = 0.0;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, kernel[i]);
    const double threshold = m / 255.0;
    // The box starts inverted, so the first hit sets all four sides, and a right still at -1 means
    // there was no hit.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (kernel[static_cast<std::size_t>(y) * width + x] > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return -2;
    const int w = right - left + 1, h = bottom - top + 1;
    double* cropped = NewArray(static_cast<std::size_t>(w) * h);
    // Lack of memory shares the code -1 with bad arguments; *out is already null and the sizes 0.
    if (!cropped) return -1;
    for (int y = 0; y < h; ++y)
        std::memcpy(cropped + static_cast<std::size_t>(y) * w,
                    kernel + static_cast<std::size_t>(top + y) * width + left, sizeof(double) * w);
    *out = cropped;
    *outWidth = w;
    *outHeight = h;
    return 0;
}
