/*
 * Enlarges planar images by alternating two steps on the output planes: known samples are written
 * back to their grid positions, then each channel is filtered through its half spectrum.
 * Initialize must succeed first, since it makes the two transforms and the two kernel spectra that
 * RefineByBackProjection reuses for all channels and rounds. Upsample only supplies the step and
 * the clearing. The transforms keep their input and output between calls, so one engine serves one
 * call at a time.
 */
#include "engines/super_resolution/sr_image_engine2.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/fft/fft_memory.h"

namespace {

// Planes beyond this many values are refused, so that plane counts stay within int for the
// spectrum helpers.
constexpr std::int64_t kMaxPlaneValues = INT32_MAX / 2;

}  // namespace

CSRImageEngine2::CSRImageEngine2()
    : factor(0), width(0), height(0), channels(0), outWidth(0), outHeight(0), sigma(0.0), smoothSpectrum(nullptr),
      gaussSpectrum(nullptr), forward(nullptr), backward(nullptr) {}

CSRImageEngine2::~CSRImageEngine2() { ReleaseTransforms(); }

// Runs from the destructor, at the start of Initialize and on its later failures; the pointers are
// nulled so that a repeat call frees nothing twice and RefineByBackProjection sees an engine that
// is not ready.
void CSRImageEngine2::ReleaseTransforms() {
    std::free(smoothSpectrum);
    std::free(gaussSpectrum);
    smoothSpectrum = gaussSpectrum = nullptr;
    delete forward;
    delete backward;
    forward = backward = nullptr;
}

bool CSRImageEngine2::StoreSizes(int w, int h, int c, int f) {
    if (w < 1 || h < 1 || c < 1 || f < 1) return false;
    const std::int64_t ow = static_cast<std::int64_t>(f) * w;
    const std::int64_t oh = static_cast<std::int64_t>(f) * h;
    // Each side is bounded before the product is formed, so ow * oh stays within 64 bits: two
    // sides of at most about 2^30 give at most 2^60.
    if (ow > kMaxPlaneValues || oh > kMaxPlaneValues || ow * oh > kMaxPlaneValues) return false;
    if (ow * oh * c > kMaxPlaneValues * 4) return false;
    width = w;
    height = h;
    channels = c;
    factor = f;
    outWidth = static_cast<int>(ow);
    outHeight = static_cast<int>(oh);
    return true;
}

int CSRImageEngine2::Initialize(int w, int h, int c, int f, double s) {
    ReleaseTransforms();
    if (!(s > 0.0) || !std::isfinite(s) || s > 1e6 || !StoreSizes(w, h, c, f)) return kProjectionBadSetup;
    sigma = s;
    // sigma sets only the size of the Gaussian, not its deviation: sigma 1 gives n = 2 * 3 + 1 =
    // 7. The bound of 1e6 on sigma keeps the cast within int, and n being no larger than either
    // output side keeps n * n within int.
    const int n = 2 * static_cast<int>(std::ceil(3.0 * s)) + 1;
    if (n > outWidth || n > outHeight) return kProjectionBadSetup;

    const std::size_t count = PlaneCount();
    forward = CFFTProcessorFactory::CreateProcessor(outWidth, outHeight, FftRealToComplex, 1);
    backward = CFFTProcessorFactory::CreateProcessor(outWidth, outHeight, FftComplexToReal, 1);
    smoothSpectrum = FftMallocArray<ComplexSpectrum>(count);
    gaussSpectrum = FftMallocArray<ComplexSpectrum>(count);
    MallocArray<double> gauss(
        BuildGaussianKernel(static_cast<unsigned>(n), static_cast<unsigned>(n), f == 4 ? 3.2 : 1.78));
    if (!forward || !backward || !smoothSpectrum || !gaussSpectrum || !gauss) {
        ReleaseTransforms();
        return kProjectionNoMemory;
    }
    std::memset(smoothSpectrum, 0, count * sizeof(ComplexSpectrum));
    std::memset(gaussSpectrum, 0, count * sizeof(ComplexSpectrum));
    // After clearing, one output value in f * f holds a sample and the others are zero; the gain
    // makes up for that, 4 at factor 2 and 16 at factor 4.
    const double scale = static_cast<double>(f) * f;
    for (int i = 0; i < n * n; ++i) gauss[i] *= scale;
    static const double kSmooth[9] = {0, 0.125, 0, 0.125, 0.5, 0.125, 0, 0.125, 0};
    if (ComputeKernelHalfSpectrum(forward, kSmooth, 3, 3, outWidth, outHeight, smoothSpectrum) < 0 ||
        ComputeKernelHalfSpectrum(forward, gauss.get(), n, n, outWidth, outHeight, gaussSpectrum) < 0) {
        ReleaseTransforms();
        return kProjectionNoMemory;
    }
    return kProjectionOk;
}

int CSRImageEngine2::Upsample(const double* input, double* output) {
    return RefineByBackProjection(input, output, factor, 1);
}

double CSRImageEngine2::PlaceSamples(const double* input, double* output, int offset, int stepX, int stepY) const {
    double error = 0.0;
    for (int c = 0; c < channels; ++c)
        error += PlaceChannelSamples(input + c * InputPlaneCount(), output + c * PlaneCount(), offset, stepX, stepY);
    return error;
}

double CSRImageEngine2::PlaceChannelSamples(const double* in, double* out, int offset, int stepX, int stepY) const {
    double error = 0.0;
    for (int y = 0; y < height; ++y) {
        const std::int64_t py = offset + static_cast<std::int64_t>(stepY) * y;
        if (py < 0 || py >= outHeight) continue;
        for (int x = 0; x < width; ++x) {
            const std::int64_t px = offset + static_cast<std::int64_t>(stepX) * x;
            if (px < 0 || px >= outWidth) continue;
            double& target = out[static_cast<std::size_t>(py) * outWidth + static_cast<std::size_t>(px)];
            const double sample = in[static_cast<std::size_t>(y) * width + x];
            // The difference is taken before the overwrite, so it shows how far the last filtering
            // moved this sample; on a cleared plane it is the sample's own magnitude.
            error += std::fabs(target - sample);
            target = sample;
        }
    }
    return error;
}

int CSRImageEngine2::RefineByBackProjection(const double* input, double* output, int step, int clear) {
    if (!forward || !backward || !input || !output || step < 1) return kProjectionNotReady;
    const std::size_t count = PlaneCount();
    if (clear == 1) std::memset(output, 0, count * channels * sizeof(double));
    MallocArray<ComplexSpectrum> spectrum(FftMallocArray<ComplexSpectrum>(count));
    if (!spectrum) return kProjectionNoMemory;
    const bool smooth = factor == 2 || factor == 4;
    for (int round = 0; round < 100; ++round) {
        // Step 4 has offset 1, so samples land on 1, 5, 9 and so on; step 2 starts at 0. Filtering
        // follows placement in the last round too, so the returned planes end on a filtered state,
        // not on re-imposed samples.
        const double error = PlaceSamples(input, output, step / 2 - 1, step, step);
        std::printf("err - %f\n", error);
        for (int c = 0; c < channels; ++c) {
            double* plane = output + c * count;
            forward->SetInputReal(plane, 0);
            forward->Execute();
            forward->GetOutputComplex(reinterpret_cast<double*>(spectrum.get()), 1);
            // Round 0 spreads the isolated samples across the gaps; applying the Gaussian's gain
            // again in later rounds would amplify the image each time.
            if (round == 0) MultiplySpectra(spectrum.get(), gaussSpectrum, spectrum.get(), outWidth, outHeight, 1);
            else if (smooth) MultiplySpectra(spectrum.get(), smoothSpectrum, spectrum.get(), outWidth, outHeight, 1);
            backward->SetInputComplex(reinterpret_cast<const double*>(spectrum.get()), 1);
            backward->Execute();
            backward->GetOutputReal(plane, 0);
        }
    }
    return kProjectionOk;
}
