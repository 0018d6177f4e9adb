/*
 * Holds a sharp and a blurred picture of equal size and turns them into a blur kernel with a
 * reconstruction error. Both loaders go through Load, which swaps a picture in only once it has
 * been read and compared with the other one. Both resizing estimates go through EstimateResizing,
 * which checks the request, matches the picture sizes plane by plane, has the engine fit the
 * kernel and blurs the sharp picture with it to measure the error. It works on local copies, so
 * estimates can be repeated, while NormalizeMeans changes the loaded pictures in place and must
 * run before an estimate to affect it.
 */
#include "engines/kernel_estimation/of_kernel_estimator.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "foundation/block_extraction.h"
#include "foundation/malloc_array.h"
#include "foundation/my_image_pyramid_toolkit.h"
#include "foundation/radiance_rgbe.h"
#include "foundation/spectrum_arithmetic.h"

int ScaleToMean(double* values, int count, double mean) {
    if (!values || count < 1) return -1;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += values[i];
    const double factor = mean / (sum / count);
    // A zero mean makes the factor infinite or NaN; testing it before the loop leaves the values
    // untouched. For values 1 and 3 and a wanted mean of 4 the factor is 2, giving 2 and 6.
    if (!std::isfinite(factor)) return -1;
    for (int i = 0; i < count; ++i) values[i] *= factor;
    return 0;
}

COFKernelEstimator::COFKernelEstimator() : clearImage(nullptr), blurImage(nullptr), width(0), height(0), channels(0) {}

COFKernelEstimator::~COFKernelEstimator() { Release(); }

// The size fields keep their old values, which does no harm to later loads: Load compares sizes
// only while the other picture is present.
int COFKernelEstimator::Release() {
    std::free(clearImage);
    std::free(blurImage);
    clearImage = blurImage = nullptr;
    return 0;
}

// The caller takes over the returned buffer; Load stores the same kind of buffer and Release frees
// it with std::free.
int COFKernelEstimator::ReadHdrFile(const char* path, double** image, int* w, int* h, int* c) {
    return CHDRIOAgent::LoadHdrImage(path, image, w, h, c);
}

int COFKernelEstimator::Load(const char* path, bool clear) {
    double* image = nullptr;
    int w = 0, h = 0, c = 0;
    if (CHDRIOAgent::LoadHdrImage(path, &image, &w, &h, &c) < 0) return -1;
    // Takes ownership at once, so the return for differing sizes below does not leak the new
    // picture.
    MallocArray<double> loaded(image);
    double*& slot = clear ? clearImage : blurImage;
    const double* other = clear ? blurImage : clearImage;
    // The comparison is with the other kind, not with the picture being replaced. While only one
    // kind is loaded, it can be replaced by a picture of another size.
    if (other && (w != width || h != height || c != channels)) {
        // The blurred picture's size comes first.
        const int bw = clear ? width : w, bh = clear ? height : h;
        const int cw = clear ? w : width, ch = clear ? h : height;
        std::printf(
            "The size of the blur hdr image is different from the size of the sharp hdr image.\n \t Size of the "
            "imported blur hdr image:  [ %4d , %4d ];\n \t Size of the imported clear hdr image: [ %4d , %4d ];\n",
            bw, bh, cw, ch);
        return kSizesDiffer;
    }
    // The old picture is freed only after the last check, so a refused load keeps it usable.
    std::free(slot);
    slot = loaded.release();
    width = w;
    height = h;
    channels = c;
    return 0;
}

int COFKernelEstimator::LoadClearImage(const char* path) { return Load(path, true); }

int COFKernelEstimator::LoadBlurImage(const char* path) { return Load(path, false); }

// A picture that is not loaded is skipped without an error. A failure on the clear picture does
// not stop the blurred one from being scaled, so after -1 one of them may have changed.
int COFKernelEstimator::NormalizeMeans(double mean) {
    const int count = width * height * channels;
    int result = 0;
    if (clearImage && ScaleToMean(clearImage, count, mean) < 0) result = -1;
    if (blurImage && ScaleToMean(blurImage, count, mean) < 0) result = -1;
    return result;
}

// Latent comes first here, while the engine takes blurred first. The kernel buffer is passed both
// as the initial kernel and as the output, so the caller must fill it before the call.
int COFKernelEstimator::EstimateKernel(const double* latent, const double* blurred, int w, int h, int c, int kW, int kH,
                                       double* kernel, double weight, double priorWeight) {
    return CImageKernelEstimationEngine::EstimateBlurKernelNarrowBorder(blurred, latent, w, h, c, kernel, kW, kH,
                                                                        kernel, weight, priorWeight);
}

int COFKernelEstimator::EstimateKernelResizingClear(double ratio, int kW, int kH, double* kernelOut, double* errorOut) {
    return EstimateResizing(ratio, true, kW, kH, kernelOut, errorOut);
}

int COFKernelEstimator::EstimateKernelResizingBlur(double ratio, int kW, int kH, double* kernelOut, double* errorOut) {
    return EstimateResizing(ratio, false, kW, kH, kernelOut, errorOut);
}

int COFKernelEstimator::CheckResizingEstimate(double ratio, int kW, int kH) const {
    if (!clearImage || !blurImage || kW < 1 || kH < 1) {
        std::printf("Cannot estimate the kernel: both pictures must be loaded first.\n");
        return -1;
    }
    // Written as a negation so that a NaN ratio is refused too.
    if (!(ratio > 0.0) || ratio > 1.0) {
        std::printf("Cannot estimate the kernel: the resize ratio %f is not within (0, 1].\n", ratio);
        return -1;
    }
    const int w = static_cast<int>(width * ratio), h = static_cast<int>(height * ratio);
    // Doubling in 64 bits keeps a huge kernel size from overflowing. The strict limit leaves at
    // least one pixel inside the borders for the error: a width of 100 at ratio 0.5 gives 50, so a
    // kernel 25 wide is refused, while one 24 wide leaves 2 columns.
    if (w <= 2 * int64_t{kW} || h <= 2 * int64_t{kH}) {
        std::printf(
            "Cannot estimate the kernel: the resized picture (%d x %d) is not larger than twice the kernel "
            "(%d x %d).\n",
            w, h, kW, kH);
        return -2;
    }
    return 0;
}

int COFKernelEstimator::EstimateResizing(double ratio, bool resizeClear, int kW, int kH, double* kernelOut,
                                         double* errorOut) {
    if (!kernelOut || !errorOut) {
        std::printf("Cannot estimate the kernel: no kernel or error to write.\n");
        return -1;
    }
    if (int refused = CheckResizingEstimate(ratio, kW, kH)) return refused;
    // Must truncate exactly as CheckResizingEstimate does, since the limits it tested are relied
    // on for the inner area below.
    const int w = static_cast<int>(width * ratio), h = static_cast<int>(height * ratio);
    const size_t plane = static_cast<size_t>(w) * h, count = plane * channels;
    const size_t source = static_cast<size_t>(width) * height;
    std::vector<double> resized(count), cropped(count);
    const double* toResize = resizeClear ? clearImage : blurImage;
    const double* toCrop = resizeClear ? blurImage : clearImage;
    for (int c = 0; c < channels; ++c) {
        // At ratio 1 the target size equals the source size, so the plane is copied and its values
        // stay exact instead of being resampled.
        if (std::fabs(ratio - 1.0) < 1e-10) {
            std::memcpy(resized.data() + c * plane, toResize + c * source, plane * sizeof(double));
        } else {
            ResampleParams params{};
            params.src = toResize + c * source;
            params.srcWidth = width;
            params.srcHeight = height;
            params.dst = resized.data() + c * plane;
            params.dstWidth = w;
            params.dstHeight = h;
            CMyImagePyramidToolkit::DownsampleBox(&params);
        }
        // The integer halving puts an odd leftover pixel on the far side: cropping 101 columns to
        // 50 starts at column 25, dropping 25 before and 26 after.
        CopySubBlock(toCrop + c * source, width, height, cropped.data() + c * plane, (width - w) / 2, w,
                     (height - h) / 2, h);
    }
    // The sharp picture is the latent one, the other is the blurred one.
    const double* latent = resizeClear ? resized.data() : cropped.data();
    const double* blurred = resizeClear ? cropped.data() : resized.data();
    // kernelOut doubles as the initial kernel, so its contents on entry are passed to the
    // estimator. The picture roles were settled above, which lets the rest ignore which one was
    // resized.
    const int estimated = CImageKernelEstimationEngine::EstimateBlurKernelNarrowBorder(
        blurred, latent, w, h, channels, kernelOut, kW, kH, kernelOut, 0.8, 0.02);
    // errorOut is not written on this path.
    if (estimated < 0) return estimated;

    std::vector<double> reblurred(count), residual(count);
    for (int c = 0; c < channels; ++c) {
        ClampedConvolveParams params{latent + c * plane, kernelOut, reblurred.data() + c * plane, w, h, kW, kH};
        CMyImagePyramidToolkit::ConvolveClamped(&params);
    }
    SubtractVectors(reblurred.data(), blurred, residual.data(), static_cast<int>(count));
    // Leaving out a border of the kernel's size keeps pixels whose kernel reaches past the picture
    // out of the error. With w 50 and kW 11, columns 11 to 38 count, 28 in all. The size check
    // makes both extents at least 1, so the mean below never divides by zero.
    const int innerW = w - 2 * kW, innerH = h - 2 * kH;
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int y = kH; y < kH + innerH; ++y) {
            const double* row = residual.data() + c * plane + static_cast<size_t>(y) * w;
            for (int x = kW; x < kW + innerW; ++x) sum += std::fabs(row[x]);
        }
    *errorOut = sum / (static_cast<double>(channels) * innerW * innerH);
    return 0;
}
