/*
 * Turns rows of a blur matrix back into small kernels and rebuilds the matrix from resized ones.
 * The rebuild checks the sizes and the matrix first, then gives the builder a callback that reads
 * one pixel's row, resizes it, restores its sum and rotates it, all in buffers shared by every
 * pixel. A failed resize is remembered across callbacks, and the new arrays reach the caller only
 * once everything has succeeded.
 */
#include "engines/deconvolution/blur_matrix_rescaling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "foundation/my_image_pyramid_toolkit.h"
#include "foundation/sparse_row_accumulator.h"

namespace {

const double kZeroTolerance = 1e-10;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Sum(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return sum;
}

}  // namespace

int ExtractPixelKernel(int width, int kernelWidth, int kernelHeight, const CsrMatrix* K, int x, int y, double* kernel) {
    if (!K || !kernel || !K->rowIndex || width < 1 || kernelWidth < 1 || kernelHeight < 1) return -1;
    // Computed in 64 bits so that a large y cannot overflow before the comparison with the row
    // count.
    const int64_t p = static_cast<int64_t>(y) * width + x;
    if (x < 0 || x >= width || y < 0 || p >= K->rows) return -1;
    std::fill(kernel, kernel + static_cast<size_t>(kernelWidth) * kernelHeight, 0.0);
    const int halfW = (kernelWidth - 1) / 2;
    const int halfH = (kernelHeight - 1) / 2;
    // The stored row starts and columns are one-based, hence the - 1 on both ends and on the
    // column.
    for (int e = K->rowIndex[p] - 1; e < K->rowIndex[p + 1] - 1; ++e) {
        const int column = K->columns[e] - 1;
        // With width 100, a kernel 5 wide (halfW 2) and x = 10, column 209 lies at image x 9, so
        // kx = 9 - 10 + 2 = 1, one cell left of the centre.
        const int kx = Clamp(column % width - x + halfW, 0, kernelWidth - 1);
        const int ky = Clamp(column / width - y + halfH, 0, kernelHeight - 1);
        kernel[static_cast<size_t>(ky) * kernelWidth + kx] = K->values[e];
    }
    return 0;
}

int RescaleBlurMatrix(int width, int height, int kernelWidth, int kernelHeight, double factor, const CsrMatrix* in,
                      CsrMatrix* out) {
    if (!in || !out) return -1;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width < 1 || height < 1 || pixels >= INT_MAX) {
        std::printf("Cannot rescale the blur matrix of a %d x %d image.\n", width, height);
        return -2;
    }
    if (in->rows != pixels || in->cols != pixels) {
        std::printf("The blur matrix is %d x %d, but the image has %d x %d = %lld pixels.\n", in->rows, in->cols, width,
                    height, static_cast<long long>(pixels));
        return -2;
    }
    std::string reason;
    if (!CheckCsrMatrix(in, &reason)) {
        std::printf("Cannot rescale the blur matrix: %s.\n", reason.c_str());
        return -2;
    }
    // Truncated after adding 0.4, so a side rounds up only from a fraction of 0.6: 5 x 0.5 gives
    // trunc(2.9) = 2, and 9 x 0.4 gives trunc(4.0) = 4.
    const double scaledWidth = std::trunc(kernelWidth * factor + 0.4);
    const double scaledHeight = std::trunc(factor * kernelHeight + 0.4);
    // Tested on the doubles, before the casts to int, which are undefined for values out of range.
    // The negated comparison also refuses a NaN factor.
    if (kernelWidth < 1 || kernelHeight < 1 || static_cast<int64_t>(kernelWidth) * kernelHeight >= INT_MAX ||
        !(scaledWidth >= 1.0 && scaledHeight >= 1.0) || scaledWidth * scaledHeight >= INT_MAX) {
        std::printf("Cannot rescale %d x %d kernels by %g.\n", kernelWidth, kernelHeight, factor);
        return -2;
    }
    const int newWidth = static_cast<int>(scaledWidth);
    const int newHeight = static_cast<int>(scaledHeight);
    const size_t newTaps = static_cast<size_t>(newWidth) * newHeight;

    try {
        std::vector<double> kernel(static_cast<size_t>(kernelWidth) * kernelHeight), resized(newTaps), rotated(newTaps);
        int resizeStatus = 0;
        // The resized kernel of pixel (x, y), scaled back to the original sum and handed over
        // rotated by 180 degrees, since the builder rotates each kernel: its cells then land by
        // offset, as they were read.
        auto kernelAt = [&](int x, int y) -> const double* {
            // After one failed resize the remaining pixels get null at once, so the first failure
            // code is kept.
            if (resizeStatus != 0) return nullptr;
            ExtractPixelKernel(width, kernelWidth, kernelHeight, in, x, y, kernel.data());
            ResampleParams params{};
            params.src = kernel.data();
            params.srcWidth = kernelWidth;
            params.srcHeight = kernelHeight;
            params.dst = resized.data();
            params.dstWidth = newWidth;
            params.dstHeight = newHeight;
            resizeStatus = CMyImagePyramidToolkit::ResizeBilinear(&params);
            if (resizeStatus != 0) return nullptr;
            const double resizedSum = Sum(resized);
            // A kernel resized to sum 0 (an empty row) has no sum to keep: left as it is.
            const double scale = std::fabs(resizedSum) < kZeroTolerance ? 1.0 : Sum(kernel) / resizedSum;
            // Reversing the flat index turns the kernel in both directions at once: of 6 taps, tap
            // 0 goes to 5 and tap 1 to 4. If the sums were 1 before and 0.25 after resizing, scale
            // is 4.
            for (size_t i = 0; i < newTaps; ++i) rotated[newTaps - 1 - i] = resized[i] * scale;
            return rotated.data();
        };
        ScopedCsrMatrix built;
        // kernelAt refills one buffer for every pixel.
        if (const int status = BuildPerPixelBlurMatrix(width, height, newWidth, newHeight, kernelAt, built.get(),
                                                       KernelPointers::kRefilledBuffer))
            return status;  // it has printed why
        // A resize that failed inside the callback is caught here even if the builder itself
        // reported success.
        if (resizeStatus != 0 || !built->values || !built->columns || !built->rowIndex) {
            std::printf("Not enough memory to rescale the blur matrix.\n");
            return -3;
        }
        *out = *built;
        // The arrays now belong to out. Clearing these pointers keeps the scoped record from
        // releasing them when it goes out of scope.
        built->values = nullptr;
        built->columns = nullptr;
        built->rowIndex = nullptr;
        return 0;
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory to rescale the blur matrix.\n");
        return -3;
    }
}
