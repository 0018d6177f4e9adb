/*
 * Fills an enlarged plane from its known samples by spatial smoothing, then sharpens it by
 * alternating deconvolution and re-blurring. InitializeDeconvolution must come first: it builds
 * the kernels, two deconvolution engines and the re-blur tool, or releases them all on failure.
 * UpsampleWithDeconvolution starts from the result of RefineByBackProjection and works on output
 * in place, one pass feeding the next. The base class supplies sizes and sample placement, while
 * its frequency transforms stay unused here. Channels may run in parallel in the projection stage;
 * the deconvolution engines are shared between channels, which therefore take turns.
 */
#include "engines/super_resolution/sr_image_engine3.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"

namespace {

// The Gaussian of standard deviation s with 2 ceil(3 s) + 1 samples a side.
MallocArray<double> DeconvolutionGaussian(double s, int* size) {
    *size = 2 * static_cast<int>(std::ceil(3.0 * s)) + 1;
    return MallocArray<double>(BuildGaussianKernel(static_cast<unsigned>(*size), static_cast<unsigned>(*size), s));
}

// A new deconvolution engine of width x height with the kernel; null when it cannot be made.
// *status receives the engine's failure (-2 a kernel larger than the plane, -3 no memory).
CImageDeconvolutionEngine* NewDeconvolver(int width, int height, const double* kernel, int size, int* status) {
    // Null is returned exactly when *status is not 0, and an engine that fails its set-up is
    // deleted here, so the caller can chain on the status alone and owns what it receives.
    auto* engine = new (std::nothrow) CImageDeconvolutionEngine;
    if (!engine) {
        *status = -3;
        return nullptr;
    }
    *status = engine->Initialize(nullptr, width, height, 0);
    if (*status == 0) *status = engine->SetKernel(kernel, size, size);
    if (*status == 0) return engine;
    delete engine;
    return nullptr;
}

// plane = kernel (3 x 3) correlated with plane, samples beyond the edges read as the nearest edge
// sample: the forward filter with border 2, mode 2 and scale 1, summed in double precision. In
// place, keeping the original of the row above and of the current row in rows (2 x width).
void SmoothClamped3x3(double* plane, int width, int height, const double* kernel, double* rows) {
    double* above = rows;
    double* here = rows + width;
    std::memcpy(here, plane, sizeof(double) * width);
    std::memcpy(above, here, sizeof(double) * width);
    for (int y = 0; y < height; ++y) {
        // Row y + 1 has not been overwritten yet and can be read from the plane itself; rows y - 1
        // and y need the saved copies, as results go there. On the last row the current row stands
        // in for the one below, just as row 0 is its own upper neighbour.
        const double* below = y + 1 < height ? plane + static_cast<std::size_t>(y + 1) * width : here;
        const double* source[3] = {above, here, below};  // kernel rows 0, 1, 2 read rows y - 1, y, y + 1
        double* out = plane + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int left = x > 0 ? x - 1 : 0;
            const int right = x + 1 < width ? x + 1 : width - 1;
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += kernel[3 * k] * source[k][left] + kernel[3 * k + 1] * source[k][x] +
                       kernel[3 * k + 2] * source[k][right];
            out[x] = sum;
        }
        std::swap(above, here);  // the original of row y becomes the row above
        if (y + 1 < height) std::memcpy(here, plane + static_cast<std::size_t>(y + 1) * width, sizeof(double) * width);
    }
}

}  // namespace

CSRImageEngine3::CSRImageEngine3()
    : smoothKernel(nullptr), projectionKernel(nullptr), smoothSize(0), projectionSize(0), deconvWeight(0.00001),
      blend(0.0), firstDeconvolver(nullptr), laterDeconvolver(nullptr), reblur(nullptr) {}

CSRImageEngine3::~CSRImageEngine3() { ReleaseDeconvolution(); }

CSRImageEngine4::~CSRImageEngine4() = default;

void CSRImageEngine3::ReleaseDeconvolution() {
    std::free(smoothKernel);
    std::free(projectionKernel);
    smoothKernel = projectionKernel = nullptr;
    smoothSize = projectionSize = 0;
    delete firstDeconvolver;
    delete laterDeconvolver;
    delete reblur;
    firstDeconvolver = laterDeconvolver = nullptr;
    reblur = nullptr;
}

// Factor 6 gives (12 - 4) / 3.6 + 1.4, about 3.62, for which InitializeDeconvolution makes 2 * 11
// + 1 = 23 samples a side. Factor 1 and factors above 8 take the last value.
double CSRImageEngine3::ProjectionDeviation(int f) {
    if (f == 2) return 1.4;
    if (f == 3) return 1.9;
    if (f == 4) return 2.5;
    if (f >= 5 && f <= 8) return (2.0 * f - 4.0) / 3.6 + 1.4;
    return 1.78;
}

int CSRImageEngine3::InitializeDeconvolution(int w, int h, int c, int f, double s, double blendWeight) {
    ReleaseDeconvolution();
    if (!(s > 0.0) || !std::isfinite(s) || s > 1e6 || !StoreSizes(w, h, c, f)) return kProjectionBadSetup;
    sigma = s;
    blend = blendWeight;

    const double d = ProjectionDeviation(f);
    const int n = 2 * static_cast<int>(std::ceil(3.0 * d)) + 1;
    int firstSize = 0, laterSize = 0;
    MallocArray<double> first = DeconvolutionGaussian(s, &firstSize);
    MallocArray<double> later = DeconvolutionGaussian(1.05 * s, &laterSize);
    projectionKernel = BuildGaussianKernel(static_cast<unsigned>(n), static_cast<unsigned>(n), d);
    smoothKernel = static_cast<double*>(std::malloc(9 * sizeof(double)));
    reblur = new (std::nothrow) CImageReconvolutionTool;
    if (!first || !later || !projectionKernel || !smoothKernel || !reblur) {
        ReleaseDeconvolution();
        return kProjectionNoMemory;
    }
    const double scale = static_cast<double>(f) * f;
    for (int i = 0; i < n * n; ++i) projectionKernel[i] *= scale;
    projectionSize = n;
    // The weights sum to 0.6 + 4 * 0.1 = 1, so hundreds of rounds leave the level of a flat area
    // as it is.
    static const double kSmooth[9] = {0, 0.1, 0, 0.1, 0.6, 0.1, 0, 0.1, 0};
    std::memcpy(smoothKernel, kSmooth, sizeof kSmooth);
    smoothSize = 3;

    int status = 0;
    // Each step runs only while status is 0, so the first failure reaches the test below; there -3
    // becomes no memory and other failures, such as a kernel larger than the plane, a bad setup.
    firstDeconvolver = NewDeconvolver(outWidth, outHeight, first.get(), firstSize, &status);
    if (status == 0) laterDeconvolver = NewDeconvolver(outWidth, outHeight, later.get(), laterSize, &status);
    if (status == 0) status = reblur->Initialize(outWidth, outHeight, channels);
    if (status == 0) status = reblur->SetKernel(later.get(), laterSize, laterSize);
    if (status < 0) {
        ReleaseDeconvolution();
        return status == -3 ? kProjectionNoMemory : kProjectionBadSetup;
    }
    return kProjectionOk;
}

int CSRImageEngine3::Upsample(const double* input, double* output) {
    return UpsampleWithDeconvolution(input, output, 20);
}

int CSRImageEngine3::RefineByBackProjection(const double* input, double* output, int step, int clear) {
    if (!projectionKernel || !smoothKernel || !input || !output || step < 1) return kProjectionNotReady;
    const std::size_t count = PlaneCount();
    if (clear == 1) std::memset(output, 0, count * channels * sizeof(double));
    // Two rows for every channel, so that threads never share a row buffer.
    MallocArray<double> rows = AllocateMallocArray<double>(2 * static_cast<std::size_t>(outWidth) * channels);
    std::vector<int> status(static_cast<std::size_t>(channels), 0);
    if (!rows) return kProjectionNoMemory;
        // The channels are independent: each runs all its rounds on one thread (large planes only).
#pragma omp parallel for schedule(static) if (channels > 1 && count >= 65536)
    for (int c = 0; c < channels; ++c) {
        const double* in = input + c * InputPlaneCount();
        double* plane = output + c * count;
        double* rowBuffers = rows.get() + 2 * static_cast<std::size_t>(outWidth) * c;
        for (int round = 0; round < 300 && status[c] == 0; ++round) {
            // The offset step / 2 puts samples at 1, 3, 5 for step 2 and at 2, 6, 10 for step 4.
            // Columns advance by factor and rows by step, which agree when the call comes from
            // UpsampleWithDeconvolution.
            PlaceChannelSamples(in, plane, step / 2, factor, step);
            // A failed convolution ends this channel's rounds through the loop condition. A
            // parallel loop cannot be left by return, so the codes are collected per channel and
            // examined afterwards.
            if (round == 0)
                status[c] =
                    Convolve2D(plane, outWidth, outHeight, projectionKernel, projectionSize, projectionSize, plane);
            else SmoothClamped3x3(plane, outWidth, outHeight, smoothKernel, rowBuffers);
        }
    }
    for (int s : status)
        if (s < 0) return kProjectionNoMemory;
    return kProjectionOk;
}

int CSRImageEngine3::UpsampleWithDeconvolution(const double* input, double* output, int passes) {
    // Testing one engine is enough, as InitializeDeconvolution leaves either the whole set or
    // nothing.
    if (!firstDeconvolver || !input || !output) return kProjectionNotReady;
    int status = RefineByBackProjection(input, output, factor, 1);
    if (status < 0) return status;
    const int count = PassCount(passes);
    const std::size_t plane = PlaneCount();
    double w = deconvWeight;
    for (int pass = 0; pass < count; ++pass) {
        // From the second pass on, the input has been re-blurred with the 1.05 sigma Gaussian, so
        // the engine holding that same kernel takes over.
        CImageDeconvolutionEngine* engine = pass == 0 ? firstDeconvolver : laterDeconvolver;
        for (int c = 0; c < channels; ++c) {
            double* p = output + c * plane;
            if (engine->SetInput(p) < 0 || engine->Deconvolve(w) < 0) return kProjectionNoMemory;
            std::memcpy(p, engine->GetResult(), plane * sizeof(double));
        }
        // The last pass stops before the re-blur so that output stays deconvolved; a single pass
        // therefore never re-blurs.
        if (pass == count - 1) break;
        if (reblur->TransformChannels(output) < 0 || reblur->Reconvolve(output) < 0) return kProjectionNoMemory;
        if (!(std::fabs(blend) < 1e-10)) {
            for (int c = 0; c < channels; ++c) {
                const double* in = input + c * InputPlaneCount();
                double* out = output + c * plane;
                for (int y = 0; y < height; ++y) {
                    // factor / 2 is below factor, so the last position stays inside the plane and
                    // no range test is needed: factor 4 and height 10 give 2 + 36 = 38 of 40 rows.
                    const int py = factor / 2 + factor * y;
                    for (int x = 0; x < width; ++x) {
                        const int px = factor / 2 + factor * x;
                        double& v = out[static_cast<std::size_t>(py) * outWidth + px];
                        v = (1.0 - blend) * v + blend * in[static_cast<std::size_t>(y) * width + x];
                    }
                }
            }
        }
        // The weights run 0.00001, then about 0.0000083, then about 0.0000069.
        w /= 1.2;
    }
    return kProjectionOk;
}
