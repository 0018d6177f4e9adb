/*
 * Converts between a full-size picture and four half-size phases, one for each combination of even
 * or odd row and column, and restores a sharp picture from such phases. BlurAndSplitPhases goes
 * from picture to phases and InterleavePhases puts phases back into place. The three restorations
 * start alike: PhaseRestoration::Prepare validates the sizes and builds the Gaussian, then the
 * phases are interleaved into output, which is from then on deconvolved in place. They differ in
 * what follows: nothing, a fixed blend with the samples, or a blend under per-value weights. A
 * failure partway leaves output partly processed.
 */
#include "engines/super_resolution/polyphase_upsampling.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"

namespace {

// Planes beyond this many values are refused, so that counts stay within int for the engines.
constexpr std::int64_t kMaxPlaneValues = INT32_MAX / 2;

constexpr char kErrorMapFolder[] = "velmora";

// The products are formed in 64 bits, where two positive ints cannot overflow. The plane limit is
// tested first, which also keeps the product with channels in range. A plane at the limit of
// 1073741823 values may have up to 4 channels.
bool SizesAcceptable(int width, int height, int channels) {
    if (width < 1 || height < 1 || channels < 1) return false;
    const std::int64_t values = static_cast<std::int64_t>(width) * height;
    return values <= kMaxPlaneValues && values * channels <= kMaxPlaneValues * 4;
}

// Phases of halfWidth x halfHeight whose doubled image is acceptable.
bool HalfSizesAcceptable(int halfWidth, int halfHeight, int channels) {
    // The halves are bounded before they are doubled: the && order means 2 * halfWidth is computed
    // only once halfWidth is at most 536870911, so the int product cannot overflow.
    return halfWidth >= 1 && halfHeight >= 1 && halfWidth <= kMaxPlaneValues / 2 && halfHeight <= kMaxPlaneValues / 2 &&
           SizesAcceptable(2 * halfWidth, 2 * halfHeight, channels);
}

// out = in filtered by kernel (size x size), edges clamped, correlation; one plane.
int FilterPlane(const double* in, double* out, int width, int height, const double* kernel, int size) {
    ForwardFilterParams p{};
    p.src = in;
    p.dst = out;
    p.width = width;
    p.height = height;
    p.scale = 1.0;
    p.kernel = kernel;
    p.kernelWidth = size;
    p.kernelHeight = size;
    p.border = 2;
    p.mode = 2;
    return CTWForwardFilteringEngine::Filter(&p);
}

// The restorations' common state: the doubled size, the Gaussian and an engine holding it.
class PhaseRestoration {
public:
    // Has to succeed before the other methods are used, since they rely on the sizes, kernel and
    // engine set here. It does not see the image pointers; InterleavePhases checks those.
    int Prepare(int halfWidth, int halfHeight, int channels, double sigma) {
        if (!HalfSizesAcceptable(halfWidth, halfHeight, channels)) return kPhaseBadArguments;
        // Written as !(sigma > 0.0) so that NaN is refused along with zero and negative values.
        // The upper bound keeps the kernel size computed below within int.
        if (!(sigma > 0.0) || !std::isfinite(sigma) || sigma > 1e6) return kPhaseBadArguments;
        width_ = 2 * halfWidth;
        height_ = 2 * halfHeight;
        channels_ = channels;
        // The size is odd, so the kernel has a centre tap, and reaches about three sigmas to
        // either side: sigma 1.08 gives floor(3.24) = 3 and a size of 7. A sigma below one third
        // gives a single tap.
        size_ = 2 * static_cast<int>(std::floor(3.0 * sigma)) + 1;
        kernel_.reset(BuildGaussianKernel(static_cast<unsigned>(size_), static_cast<unsigned>(size_), sigma));
        if (!kernel_) return kPhaseNoMemory;
        int status = engine_.Initialize(nullptr, width_, height_, 0);
        if (status == 0) status = engine_.SetKernel(kernel_.get(), size_, size_);
        if (status == -3) return kPhaseNoMemory;
        return status < 0 ? kPhaseBadArguments : kPhaseOk;
    }

    std::size_t Plane() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    std::size_t Values() const { return Plane() * static_cast<std::size_t>(channels_); }

    // Every channel of image replaced by its deconvolution at weight.
    int DeconvolveChannels(double* image, double weight) {
        // Works in place: a plane is overwritten after its own deconvolution has finished. If a
        // later channel fails, the earlier ones have already been replaced.
        for (int c = 0; c < channels_; ++c) {
            double* plane = image + c * Plane();
            if (engine_.SetInput(plane) < 0 || engine_.Deconvolve(weight) < 0) return kPhaseNoMemory;
            std::memcpy(plane, engine_.GetResult(), Plane() * sizeof(double));
        }
        return kPhaseOk;
    }

    // out = every channel of in filtered by the Gaussian.
    int FilterChannels(const double* in, double* out) const {
        for (int c = 0; c < channels_; ++c)
            if (FilterPlane(in + c * Plane(), out + c * Plane(), width_, height_, kernel_.get(), size_) < 0)
                return kPhaseBadArguments;
        return kPhaseOk;
    }

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int size_ = 0;
    // Used both by the engine and by FilterChannels, so deconvolution and re-blurring work with
    // the same Gaussian. Declared before engine_, it is destroyed after it.
    MallocArray<double> kernel_;
    CImageDeconvolutionEngine engine_;
};

}  // namespace

int BlurAndSplitPhases(const double* input, double* phases, int width, int height, int channels) {
    if (!input || !phases || !SizesAcceptable(width, height, channels)) return kPhaseBadArguments;
    // With an odd size the last row or column would have no partner, and the four phases could not
    // all be of equal size.
    if (width % 2 != 0 || height % 2 != 0) {
        std::printf("The phase split needs even sizes; the image is %d x %d.\n", width, height);
        return kPhaseBadArguments;
    }
    // Seven taps for sigma 1.08 is also what Prepare derives, so a restoration called with sigma
    // 1.08 uses a Gaussian of the same size and sigma as this blur.
    MallocArray<double> kernel(BuildGaussianKernel(7, 7, 1.08));
    MallocArray<double> blurred = AllocateMallocArray<double>(static_cast<std::size_t>(width) * height);
    if (!kernel || !blurred) return kPhaseNoMemory;
    const int hw = width / 2, hh = height / 2;
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t halfPlane = static_cast<std::size_t>(hw) * hh;
    for (int c = 0; c < channels; ++c) {
        if (FilterPlane(input + c * plane, blurred.get(), width, height, kernel.get(), 7) < 0)
            return kPhaseBadArguments;
        for (int p = 0; p < 4; ++p) {
            // Planes are grouped by phase, then by channel: with 3 channels, channel 1 of phase 2
            // is plane 2 * 3 + 1 = 7. InterleavePhases reads the same layout.
            double* phase = phases + (static_cast<std::size_t>(p) * channels + c) * halfPlane;
            // p / 2 selects the row parity and p % 2 the column parity. In a picture 6 wide, phase
            // 1 at x = 2, y = 1 takes row 2, column 5, which is index 17, and stores it at index
            // 5.
            for (int y = 0; y < hh; ++y)
                for (int x = 0; x < hw; ++x)
                    phase[static_cast<std::size_t>(y) * hw + x] =
                        blurred[static_cast<std::size_t>(2 * y + p / 2) * width + 2 * x + p % 2];
        }
    }
    return kPhaseOk;
}

int InterleavePhases(const double* phases, double* output, int halfWidth, int halfHeight, int channels) {
    if (!phases || !output || !HalfSizesAcceptable(halfWidth, halfHeight, channels)) return kPhaseBadArguments;
    const int width = 2 * halfWidth;
    const std::size_t plane = static_cast<std::size_t>(width) * (2 * halfHeight);
    const std::size_t halfPlane = static_cast<std::size_t>(halfWidth) * halfHeight;
    std::memset(output, 0, plane * channels * sizeof(double));
    // The inverse of the split's copying. The four values of p cover the four parity combinations
    // once each, so every output value receives exactly one sample.
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < channels; ++c) {
            const double* phase = phases + (static_cast<std::size_t>(p) * channels + c) * halfPlane;
            double* out = output + c * plane;
            for (int y = 0; y < halfHeight; ++y)
                for (int x = 0; x < halfWidth; ++x)
                    out[static_cast<std::size_t>(2 * y + p / 2) * width + 2 * x + p % 2] =
                        phase[static_cast<std::size_t>(y) * halfWidth + x];
        }
    return kPhaseOk;
}

// The single-pass restoration; the unnamed double is not read. Each step runs only if the one
// before succeeded, so output stays untouched when the arguments are refused.
int UpsamplePhasesByDeconvolution(const double* phases, double* output, int halfWidth, int halfHeight, int channels,
                                  double, double sigma) {
    PhaseRestoration restoration;
    int status = restoration.Prepare(halfWidth, halfHeight, channels, sigma);
    if (status == kPhaseOk) status = InterleavePhases(phases, output, halfWidth, halfHeight, channels);
    if (status == kPhaseOk) status = restoration.DeconvolveChannels(output, 0.00001);
    return status;
}

int UpsamplePhasesIteratively(const double* phases, double* output, int halfWidth, int halfHeight, int channels, double,
                              double sigma) {
    PhaseRestoration restoration;
    int status = restoration.Prepare(halfWidth, halfHeight, channels, sigma);
    if (status == kPhaseOk) status = InterleavePhases(phases, output, halfWidth, halfHeight, channels);
    if (status != kPhaseOk) return status;
    const std::size_t n = restoration.Values();
    MallocArray<double> samples = AllocateMallocArray<double>(n);
    MallocArray<double> blurred = AllocateMallocArray<double>(n);
    if (!samples || !blurred) return kPhaseNoMemory;
    // Output is about to be overwritten, so the interleaved samples are kept aside as the fixed
    // reference for each blend.
    std::memcpy(samples.get(), output, n * sizeof(double));
    for (int pass = 0; pass < 5; ++pass) {
        status = restoration.DeconvolveChannels(output, 0.00001);
        if (status != kPhaseOk) return status;
        // Five deconvolutions but four blends: leaving here makes the result a deconvolved picture
        // instead of a re-blurred mixture.
        if (pass == 4) break;
        status = restoration.FilterChannels(output, blurred.get());
        if (status != kPhaseOk) return status;
        // Pulls the re-blurred estimate back towards the samples before the next deconvolution:
        // blurred 0.6 and sample 0.5 give 0.24 + 0.3 = 0.54.
        for (std::size_t i = 0; i < n; ++i) output[i] = 0.4 * blurred[i] + 0.6 * samples[i];
    }
    return kPhaseOk;
}

int UpsampleWithErrorMapBlending(const double* phases, const double* weightPhases, double* output, int halfWidth,
                                 int halfHeight, int channels, double, double sigma) {
    if (!weightPhases) return kPhaseBadArguments;
    PhaseRestoration restoration;
    int status = restoration.Prepare(halfWidth, halfHeight, channels, sigma);
    if (status == kPhaseOk) status = InterleavePhases(phases, output, halfWidth, halfHeight, channels);
    if (status != kPhaseOk) return status;
    const std::size_t n = restoration.Values();
    MallocArray<double> samples = AllocateMallocArray<double>(n);
    MallocArray<double> weights = AllocateMallocArray<double>(n);
    MallocArray<double> previous = AllocateMallocArray<double>(n);
    MallocArray<double> blurred = AllocateMallocArray<double>(n);
    MallocArray<double> errorMap = AllocateMallocArray<double>(restoration.Plane());
    if (!samples || !weights || !previous || !blurred || !errorMap) return kPhaseNoMemory;
    std::memcpy(samples.get(), output, n * sizeof(double));
    // The weights come in the same phase layout as the picture, so after interleaving weights[i]
    // belongs to samples[i], with a separate weight per channel.
    status = InterleavePhases(weightPhases, weights.get(), halfWidth, halfHeight, channels);
    if (status != kPhaseOk) return status;

    std::error_code error;
    // The error_code overloads report failure without throwing. The result is judged by
    // is_directory because create_directories also returns false when the folder already exists.
    std::filesystem::create_directories(kErrorMapFolder, error);
    const bool haveFolder = std::filesystem::is_directory(kErrorMapFolder, error);
    if (!haveFolder) std::printf("Cannot create the folder %s; the error maps are not saved.\n", kErrorMapFolder);

    for (int pass = 0; pass < 7; ++pass) {
        // Keeps what this pass is about to deconvolve, since the error map compares the re-blurred
        // result with that input. In the first pass it equals the samples; later it is the blend
        // of the pass before.
        std::memcpy(previous.get(), output, n * sizeof(double));
        status = restoration.DeconvolveChannels(output, 0.000025);
        if (status != kPhaseOk) return status;
        // The seventh deconvolution is the result, so there are six blends and at most six error
        // maps, numbered 01 to 06.
        if (pass == 6) break;
        status = restoration.FilterChannels(output, blurred.get());
        if (status != kPhaseOk) return status;
        if (haveFolder) {
            // The map covers the first channel only. Mid-grey 0.5 means that re-blurring
            // reproduced the input; differences of -0.125 and 0.125 map to 0 and 1.
            for (std::size_t i = 0; i < restoration.Plane(); ++i) errorMap[i] = (blurred[i] - previous[i]) * 4.0 + 0.5;
            char name[64];
            std::snprintf(name, sizeof name, "%s/errorMap%02d.png", kErrorMapFolder, pass + 1);
            // A diagnostic picture: the save reports its own failure, and the restoration goes on.
            CMySimpleImageIO::SaveGrayImageA(errorMap.get(), restoration.Width(), restoration.Height(), name,
                                             kGraySavePlain);
        }
        // A weight of 1 restores the sample and 0 keeps the re-blurred value: weight 0.25, blurred
        // 0.6 and sample 0.4 give 0.45 + 0.1 = 0.55. Weights are used as given, so values outside
        // 0 to 1 extrapolate.
        for (std::size_t i = 0; i < n; ++i) output[i] = (1.0 - weights[i]) * blurred[i] + weights[i] * samples[i];
    }
    return kPhaseOk;
}
