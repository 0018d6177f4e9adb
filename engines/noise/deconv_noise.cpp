/*
 * Estimates how strongly undoing a blur would amplify noise, from the reciprocal of the kernel's
 * power spectrum. ComputeNoiseAmplification takes its list of square planes from UsableSizes,
 * calls ComputeNoiseGain once per plane and averages the gains. ComputeNoiseGain pads, shifts and
 * transforms the kernel with buffers and a plan of its own, so no state passes from one size to
 * the next. A refusal at any size ends the whole average.
 */
#include "engines/noise/deconv_noise.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"

namespace {

// A gain is a mean of positive terms, so a negative value cannot be mistaken for one and callers
// need only test the sign.
const double kRefused = -1.0;

double Refuse(const char* reason, int kernelWidth, int kernelHeight, int width, int height) {
    std::printf("Noise gain of a %d x %d kernel at %d x %d refused: %s.\n", kernelWidth, kernelHeight, width, height,
                reason);
    return kRefused;
}

}  // namespace

CDeconvNoise::~CDeconvNoise() = default;

double CDeconvNoise::ComputeNoiseGain(const double* kernel, int kW, int kH, int width, int height) {
    if (!kernel || kW < 1 || kH < 1 || width < 1 || height < 1)
        return Refuse("a null kernel or a size below 1", kW, kH, width, height);
    if (kW > width || kH > height) return Refuse("the kernel does not fit the size", kW, kH, width, height);
    // The interleaved complex plane has 2 * width * height doubles, and this bound keeps that
    // doubled count within an int. The product is formed in long long so that the test itself
    // cannot overflow.
    if (static_cast<long long>(width) * height > INT_MAX / 2)
        return Refuse("the size is too large for the transform", kW, kH, width, height);

    MallocArray<double> placed(PadCentered(kernel, kW, kH, width, height, 0));
    std::unique_ptr<CFFTProcessor> fft(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexForward, 1));
    if (!placed || !fft) return Refuse("no memory or no FFT plan", kW, kH, width, height);
    FftShift(placed.get(), placed.get(), width, height, 0);

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    double* in = fft->GetInputBuffer();
    for (std::size_t i = 0; i < count; ++i) {
        in[2 * i] = placed[i];
        in[2 * i + 1] = 0.0;
    }
    // The samples are already in the transform's input, so the padded plane is released before
    // Execute to lower the peak memory.
    placed.reset();
    fft->Execute();
    // Row sums first, then their sum: the rounding error grows with width + height, not with
    // the millions of frequencies of the large sizes.
    const double* spectrum = fft->GetOutputBuffer();
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        const double* row = spectrum + 2 * static_cast<std::size_t>(y) * width;
        double rowSum = 0.0;
        // The 1e-10 caps the term of a frequency the kernel wipes out at 1e10. One such frequency
        // in a 400 x 400 plane raises the mean by 1e10 / 160000 = 62500.
        for (int x = 0; x < width; ++x)
            rowSum += 1.0 / (row[2 * x] * row[2 * x] + row[2 * x + 1] * row[2 * x + 1] + 1e-10);
        sum += rowSum;
    }
    return sum / static_cast<double>(count);
}

std::vector<int> CDeconvNoise::UsableSizes(int kW, int kH) {
    std::vector<int> sizes;
    for (int i = 0; i < kSizeCount; ++i) {
        const int s = i * kSizeStep;
        // The test s >= 1 drops the size 0 even if a caller passes kernel sizes of 0. A 500 x 300
        // kernel drops 400 as well and keeps the eight sizes from 800 to 3600.
        if (s >= 1 && s >= kW && s >= kH) sizes.push_back(s);
    }
    return sizes;
}

double CDeconvNoise::ComputeNoiseAmplification(const double* kernel, int kW, int kH, std::vector<int>* sizesUsed) {
    // Cleared before the first check and filled only after the last gain, so the list is empty
    // after every refusal.
    if (sizesUsed) sizesUsed->clear();
    const int largest = (kSizeCount - 1) * kSizeStep;
    if (!kernel || kW < 1 || kH < 1) return Refuse("a null kernel or a size below 1", kW, kH, largest, largest);
    const std::vector<int> sizes = UsableSizes(kW, kH);
    if (sizes.empty()) return Refuse("the kernel fits none of the padded sizes", kW, kH, largest, largest);

    std::string used, skipped;
    for (int i = 0; i < kSizeCount; ++i) {
        const int s = i * kSizeStep;
        bool usable = false;
        for (int u : sizes) usable = usable || u == s;
        std::string& list = usable ? used : skipped;
        if (!list.empty()) list += ' ';
        list += std::to_string(s);
    }
    std::printf("Noise gain averaged over the sizes %s (skipped %s).\n", used.c_str(), skipped.c_str());

    double sum = 0.0;
    for (int s : sizes) {
        const double gain = ComputeNoiseGain(kernel, kW, kH, s, s);
        // ComputeNoiseGain has already printed the reason, so nothing more is printed here.
        if (gain < 0.0) return kRefused;
        sum += gain;
    }
    if (sizesUsed) *sizesUsed = sizes;
    return sum / static_cast<double>(sizes.size());
}
