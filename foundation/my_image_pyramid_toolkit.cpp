/*
 * Resizes planes of doubles by box averaging, bilinear and cubic B-spline sampling, pixel
 * replication, blurring through Fourier transforms, and an iterative reconstruction from sparse
 * samples. Downsample and Upsample check the record, copy when the sizes match and otherwise
 * dispatch on a method number; the individual methods can also be called directly and so check the
 * record again. The spectral methods share one path: Bind accepts the caller's pair of processors,
 * a padded kernel is turned into a spectrum, and the plane goes forward, is multiplied and comes
 * back. Bind must succeed before any transform, and the processors must be planned beforehand for
 * the working grid, which is the source size when shrinking and the destination plus its borders
 * when enlarging. Methods that write while still reading the source go through SourceView, so the
 * two planes may overlap.
 */
#include "foundation/my_image_pyramid_toolkit.h"
#include "foundation/malloc_array.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/complex_spectrum.h"
#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/image_differences.h"
#include "foundation/kernel_generation.h"
#include "foundation/spectrum_arithmetic.h"

namespace {

// Widened before multiplying: 50000 x 50000 is 2.5e9, more than a 32-bit int holds.
std::size_t Area(int width, int height) { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }

// Covers just the fields that the methods have in common. Factor, border, filter and processors
// are checked by the methods that read them.
bool PlanesAcceptable(const ResampleParams* p) {
    return p && p->src && p->dst && p->srcWidth >= 1 && p->srcHeight >= 1 && p->dstWidth >= 1 && p->dstHeight >= 1;
}

// The source, or a copy of it when the destination overlaps it.
class SourceView {
public:
    // Building the copy may throw bad_alloc, so the methods construct the view inside their try
    // block and keep it in a unique_ptr that outlives the block.
    explicit SourceView(const ResampleParams& p) : data_(p.src) {
        const std::size_t srcCount = Area(p.srcWidth, p.srcHeight), dstCount = Area(p.dstWidth, p.dstHeight);
        const char* s0 = reinterpret_cast<const char*>(p.src);
        const char* s1 = reinterpret_cast<const char*>(p.src + srcCount);
        const char* d0 = reinterpret_cast<const char*>(p.dst);
        const char* d1 = reinterpret_cast<const char*>(p.dst + dstCount);
        // Half-open ranges overlap when each starts before the other ends, so planes that merely
        // touch need no copy. std::less gives a defined order even for pointers into unrelated
        // arrays.
        if (std::less<const char*>()(s0, d1) && std::less<const char*>()(d0, s1)) {
            copy_.assign(p.src, p.src + srcCount);
            data_ = copy_.data();
        }
    }
    const double* data() const { return data_; }
    // Does no bounds check; the callers clamp their indices or loop within the source size.
    double at(int x, int y, int width) const { return data_[static_cast<std::size_t>(y) * width + x]; }

private:
    // Points at the caller's plane or into copy_, so a view is built in place and not copied.
    const double* data_;
    std::vector<double> copy_;
};

// Called when both planes have the same size. memmove, unlike memcpy, allows them to overlap.
void CopySource(const ResampleParams& p) { std::memmove(p.dst, p.src, Area(p.srcWidth, p.srcHeight) * sizeof(double)); }

// Arrays from the kernel generators (FftMalloc, released with free()).
using MallocPlane = std::unique_ptr<double, FreeDeleter>;

// Filtering of real planes through a caller's pair of processors: the real-to-complex and
// complex-to-real pair (half-layout spectra) or the complex forward and backward pair.
class SpectralFilter {
public:
    // False when the processors are missing, not planned, not of width x height, or not a pair.
    bool Bind(CFFTProcessor* forward, CFFTProcessor* backward, int width, int height) {
        if (!forward || !backward) return false;
        if (forward->GetState() != CFFTProcessor::kPlanned || backward->GetState() != CFFTProcessor::kPlanned)
            return false;
        if (forward->Width() != width || forward->Height() != height || backward->Width() != width ||
            backward->Height() != height)
            return false;
        // The layout of the spectra follows from the kind of the pair. A mixed pair is refused
        // because one processor would then read a layout that the other did not produce.
        if (forward->Kind() == FftRealToComplex && backward->Kind() == FftComplexToReal) {
            half_ = 1;
        } else if (forward->Kind() == FftComplexForward && backward->Kind() == FftComplexBackward) {
            half_ = 0;
        } else {
            return false;
        }
        // The members are set after the last check, so a failed Bind leaves a new object unbound.
        // Forward and Apply use these pointers without testing them and need a Bind that returned
        // true.
        forward_ = forward;
        backward_ = backward;
        width_ = width;
        height_ = height;
        return true;
    }

    // Meaningful after Bind, since both the size and the layout come from it.
    std::size_t SpectrumCount() const { return static_cast<std::size_t>(SpectrumElementCount(width_, height_, half_)); }

    // Kernels and images pass through the same forward processor one after another, so each
    // spectrum is read out into the caller's storage before the next transform starts.
    void Forward(const double* plane, ComplexSpectrum* spectrum) {
        forward_->SetInputReal(plane, half_);
        forward_->Execute();
        forward_->GetOutputComplex(reinterpret_cast<double*>(spectrum), half_);
    }

    // plane = inverse(spectrum * kernelSpectrum); spectrum is overwritten with the product.
    void Apply(ComplexSpectrum* spectrum, const ComplexSpectrum* kernelSpectrum, double* plane) {
        // The product replaces the image spectrum and not the kernel's, which lets
        // UpsampleBackProjection use one kernel spectrum round after round.
        MultiplySpectra(spectrum, kernelSpectrum, spectrum, width_, height_, half_);
        backward_->SetInputComplex(reinterpret_cast<const double*>(spectrum), half_);
        backward_->Execute();
        backward_->GetOutputReal(plane, half_);
    }

private:
    // Borrowed from the caller; this class does not free them.
    CFFTProcessor* forward_ = nullptr;
    CFFTProcessor* backward_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int half_ = 0;
};

// Spectrum of a kernel padded to the working grid and moved to the origin; false when the
// kernel cannot be padded (no memory).
bool KernelSpectrum(MallocPlane padded, int width, int height, double scale, SpectralFilter& filter,
                    std::vector<ComplexSpectrum>& spectrum) {
    // The plane arrives by value, so its memory is released on every way out, including an
    // exception from resize.
    if (!padded) return false;
    // Scaling the kernel scales the filtered image by the same amount, because the transform is
    // linear.
    if (scale != 1.0)
        for (std::size_t i = 0; i < Area(width, height); ++i) padded.get()[i] *= scale;
    // The kernel is centred in the grid, but the transform takes index 0 as its origin. Without
    // this shift the filtered image would come out displaced by about half the grid.
    FftShift(padded.get(), padded.get(), width, height, 0);
    spectrum.resize(filter.SpectrumCount());
    filter.Forward(padded.get(), spectrum.data());
    return true;
}

// A filter larger than the working grid could not be padded to it.
bool FilterAcceptable(const ResampleParams& p, int gridWidth, int gridHeight) {
    return p.filter && p.filterWidth >= 1 && p.filterHeight >= 1 && p.filterWidth <= gridWidth &&
           p.filterHeight <= gridHeight;
}

// Convolves the grid with p.filter through their spectra. Such a convolution is circular: pixels
// near one edge pick up values from the opposite edge, and the callers' borders can keep that out
// of the result. The input grid is not modified, and blurred is sized here.
int FilterThroughGrid(const ResampleParams& p, const double* grid, int gridWidth, int gridHeight,
                      SpectralFilter& filter, std::vector<double>& blurred) {
    std::vector<ComplexSpectrum> kernelSpectrum, spectrum;
    try {
        MallocPlane padded(PadCentered(p.filter, p.filterWidth, p.filterHeight, gridWidth, gridHeight, 0));
        if (!KernelSpectrum(std::move(padded), gridWidth, gridHeight, 1.0, filter, kernelSpectrum))
            return kResampleNoMemory;
        spectrum.resize(filter.SpectrumCount());
        blurred.resize(Area(gridWidth, gridHeight));
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    filter.Forward(grid, spectrum.data());
    filter.Apply(spectrum.data(), kernelSpectrum.data(), blurred.data());
    return kResampleOk;
}

}  // namespace

CMyImagePyramidToolkit::~CMyImagePyramidToolkit() = default;

// Methods are 0 for Fourier blur and sampling, 1 for box averaging and 2 for cubic B-spline.
int CMyImagePyramidToolkit::Downsample(ResampleParams* params, int method) {
    if (!params || params->dstWidth < 1 || params->dstHeight < 1) return kResampleBadRecord;
    if (method < 0 || method > 2) return kResampleBadRecord;
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    // Equal sizes mean a plain copy whatever the method, so no blur is applied and neither a
    // filter nor processors are needed.
    if (params->dstWidth == params->srcWidth && params->dstHeight == params->srcHeight) {
        CopySource(*params);
        return kResampleOk;
    }
    switch (method) {
        case 0:
            return DownsampleFft(params);
        case 1:
            return DownsampleBox(params);
        // Reached for method 2 alone, since other values were refused above. A new method needs
        // the range check widened as well as a case here.
        default:
            return ResizeBicubic(params);
    }
}

// Works like Downsample with its own numbering: 0 Fourier, 1 replication, 2 back projection, 3
// bilinear, 4 cubic B-spline. Cubic is therefore 4 here but 2 there.
int CMyImagePyramidToolkit::Upsample(ResampleParams* params, int method) {
    if (!params || params->dstWidth < 1 || params->dstHeight < 1) return kResampleBadRecord;
    if (method < 0 || method > 4) return kResampleBadRecord;
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    if (params->dstWidth == params->srcWidth && params->dstHeight == params->srcHeight) {
        CopySource(*params);
        return kResampleOk;
    }
    switch (method) {
        case 0:
            return UpsampleFft(params);
        case 1:
            return UpsampleReplicate(params);
        case 2:
            return UpsampleBackProjection(params);
        case 3:
            return ResizeBilinear(params);
        default:
            return ResizeBicubic(params);
    }
}

// Averages the source area under each output pixel in one pass over the source rows. q gathers the
// current output row and r the part of a straddling source row that belongs to the next one, so
// two row accumulators are enough.
int CMyImagePyramidToolkit::DownsampleBox(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    // With ratios of at least 1 a source row or column crosses at most one output boundary, which
    // the single test per step relies on.
    if (p.srcWidth < p.dstWidth || p.srcHeight < p.dstHeight) return kResampleBadRecord;
    const int dstWidth = p.dstWidth, dstHeight = p.dstHeight, srcWidth = p.srcWidth;

    const float rx = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
    const float ry = static_cast<float>(p.srcHeight) / static_cast<float>(dstHeight);
    // Total weight of one output pixel when a whole source pixel counts 1000. Shrinking 5 x 5 to 2
    // x 2 gives 2.5 * 1000 * 2.5 = 6250.
    const double g = rx * 1000.0 * ry;

    std::vector<double> first, second;
    std::unique_ptr<SourceView> source;
    try {
        source = std::make_unique<SourceView>(p);
        // One slot beyond the last column absorbs weight past the edge; one more keeps a limit that
        // rounding carries over the last column inside the arrays.
        first.assign(static_cast<std::size_t>(dstWidth) + 2, 0.0);
        second.assign(static_cast<std::size_t>(dstWidth) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    double* q = first.data();   // the current output row's accumulator
    double* r = second.data();  // the next output row's accumulator
    double* out = p.dst;
    int outRow = 0;
    // Float rounding of the limits can make the counters run past the last row or column; such
    // values are dropped.
    auto emit = [&](int row, int column, double value) {
        if (row < dstHeight && column < dstWidth) out[static_cast<std::size_t>(row) * dstWidth + column] = value;
    };

    // A limit is the last source index that an output row or column reaches, as a fraction. With a
    // ratio of 2.5 it starts at 1.5: indices 0 and 1 lie wholly inside, and index 2 exceeds it by
    // 0.5 and is split in halves.
    float rowLimit = ry - 1.0f;
    for (int y = 0; y < p.srcHeight; ++y) {
        const double* s = source->data() + static_cast<std::size_t>(y) * srcWidth;
        float columnLimit = rx - 1.0f;
        int j = 0;
        if (rowLimit > static_cast<float>(y)) {
            // The row lies wholly inside the current band of output rows.
            for (int x = 0; x < srcWidth; ++x) {
                const double v = s[x];
                if (static_cast<float>(x) < columnLimit || j >= dstWidth) {
                    q[j] += 1000.0 * v;
                } else {
                    // u is the share, in thousandths, that falls into the next column. Once j
                    // reaches dstWidth the branch above takes over and the extra slot collects the
                    // remainder.
                    const double u = (static_cast<float>(x) - columnLimit) * 1000.0;
                    q[j] += (1000.0 - u) * v;
                    q[j + 1] += u * v;
                    ++j;
                    columnLimit += rx;
                }
            }
            continue;
        }
        // The row straddles the band's lower edge: o thousandths belong to the next band.
        const double o = (static_cast<float>(y) - rowLimit) * 1000.0;
        const double a = 1000.0 - o;
        int written = 0;
        for (int x = 0; x < srcWidth; ++x) {
            const double v = s[x];
            if (static_cast<float>(x) < columnLimit || j >= dstWidth) {
                q[j] += a * v;
                r[j] += o * v;
            } else {
                const double u = (static_cast<float>(x) - columnLimit) * 1000.0;
                q[j] += a * (1000.0 - u) * v / 1000.0;
                // The last source row of the band closes this pixel, so its sum is complete and
                // can be written.
                emit(outRow, j, q[j] / g);
                ++written;
                r[j] += o * (1000.0 - u) * v / 1000.0;
                q[j + 1] += a * u * v / 1000.0;
                // Assigned and not added, because r still holds sums of an output row finished
                // earlier. This clears each slot just before use, so only r[0] has to be zeroed
                // after the swap.
                r[j + 1] = o * u * v / 1000.0;
                ++j;
                columnLimit += rx;
            }
        }
        // Rounding may leave the last limit slightly above the last source column, so that the
        // final crossing does not occur; the last pixel is then written here.
        if (written < dstWidth) emit(outRow, j, q[j] / g);
        rowLimit += ry;
        // The part already gathered for the next output row becomes the current accumulator, and
        // the finished one is reused.
        std::swap(q, r);
        r[0] = 0.0;
        ++outRow;
    }
    // The same rounding can happen to the row limit, leaving the last output row gathered but
    // unwritten.
    if (outRow < dstHeight)
        for (int j = 0; j < dstWidth; ++j) emit(outRow, j, q[j] / g);
    return kResampleOk;
}

// Output index j reads source position j * rx, so index 0 maps to 0. Enlarging 4 to 8, j = 3 reads
// 1.5, the mean of pixels 1 and 2, while j = 7 reads 3.5, whose right neighbour is clamped to
// pixel 3.
int CMyImagePyramidToolkit::ResizeBilinear(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    if (p.srcWidth == p.dstWidth && p.srcHeight == p.dstHeight) {
        CopySource(p);
        return kResampleOk;
    }
    std::unique_ptr<SourceView> source;
    try {
        source = std::make_unique<SourceView>(p);
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    const float rx = static_cast<float>(p.srcWidth) / static_cast<float>(p.dstWidth);
    const float ry = static_cast<float>(p.srcHeight) / static_cast<float>(p.dstHeight);
    for (int i = 0; i < p.dstHeight; ++i) {
        const float py = static_cast<float>(i) * ry;
        // The clamp also covers a float product that rounds up to the source height.
        const int y0 = std::min(static_cast<int>(py), p.srcHeight - 1);
        const int y1 = std::min(p.srcHeight - 1, y0 + 1);
        const double fy = py - static_cast<float>(y0);
        for (int j = 0; j < p.dstWidth; ++j) {
            const float px = static_cast<float>(j) * rx;
            const int x0 = std::min(static_cast<int>(px), p.srcWidth - 1);
            const int x1 = std::min(p.srcWidth - 1, x0 + 1);
            const double fx = px - static_cast<float>(x0);
            const double left = (1.0 - fy) * source->at(x0, y0, p.srcWidth) + fy * source->at(x0, y1, p.srcWidth);
            const double right = (1.0 - fy) * source->at(x1, y0, p.srcWidth) + fy * source->at(x1, y1, p.srcWidth);
            p.dst[static_cast<std::size_t>(i) * p.dstWidth + j] = (1.0 - fx) * left + fx * right;
        }
    }
    return kResampleOk;
}

// Each output pixel is a weighted sum of 4 x 4 source pixels. The cubic B-spline smooths instead
// of interpolating: directly on a sample the weights along an axis are 1/6, 4/6 and 1/6. They add
// up to 1, so no normalising is needed.
int CMyImagePyramidToolkit::ResizeBicubic(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    std::unique_ptr<SourceView> source;
    try {
        source = std::make_unique<SourceView>(p);
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    const float ry = static_cast<float>(p.srcHeight) / static_cast<float>(p.dstHeight);
    const float rx = static_cast<float>(p.srcWidth) / static_cast<float>(p.dstWidth);
    auto clampIndex = [](int index, int size) { return index < 0 ? 0 : (index >= size ? size - 1 : index); };
    for (int i = 0; i < p.dstHeight; ++i) {
        const float py = static_cast<float>(i) * ry - 0.5f;
        // floor and not a cast, since positions can be negative: -0.5 must give base -1 and
        // fraction 0.5, while a cast would give 0. Halving 8 rows to 4, i = 1 gives 1.5, so rows 0
        // to 3 weigh 1/48, 23/48, 23/48 and 1/48.
        const float baseY = std::floor(py);
        const float fy = py - baseY;
        const int iy = static_cast<int>(baseY);
        float rowWeights[4];
        int rows[4];
        for (int k = -1; k <= 2; ++k) {
            rowWeights[k + 1] = ComputeCubicBSplineWeight(static_cast<float>(k) - fy);
            // Indices outside the plane repeat its edge pixels.
            rows[k + 1] = clampIndex(iy + k, p.srcHeight);
        }
        for (int j = 0; j < p.dstWidth; ++j) {
            const float px = static_cast<float>(j) * rx - 0.5f;
            const float baseX = std::floor(px);
            const float fx = px - baseX;
            const int ix = static_cast<int>(baseX);
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                for (int l = -1; l <= 2; ++l) {
                    const float s = static_cast<float>(source->at(clampIndex(ix + l, p.srcWidth), rows[k], p.srcWidth));
                    // The sign of the argument is the reverse of that used for the rows, which
                    // makes no difference because the spline is symmetric.
                    sum += s * rowWeights[k] * ComputeCubicBSplineWeight(fx - static_cast<float>(l));
                }
            }
            p.dst[static_cast<std::size_t>(i) * p.dstWidth + j] = sum;
        }
    }
    return kResampleOk;
}

// The same routine serves both directions, as its ratio may lie above or below 1. The support
// stays at four source pixels per axis.
int CMyImagePyramidToolkit::DownsampleBicubic(ResampleParams* params) { return ResizeBicubic(params); }

int CMyImagePyramidToolkit::UpsampleBicubic(ResampleParams* params) { return ResizeBicubic(params); }

// Spreads the source samples over a finer grid, d apart, then alternates between restoring those
// samples and low-pass filtering the grid until it settles. Here factor is the enlargement, cut
// down to an integer.
int CMyImagePyramidToolkit::UpsampleBackProjection(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    // The upper limit keeps the conversion to int in range, and NaN and infinity are refused
    // first.
    if (!std::isfinite(p.factor) || p.factor < 1.0 || p.factor > 1e6 || p.border < 0) return kResampleBadRecord;
    const int d = static_cast<int>(p.factor);
    // Summed in 64 bits so that a large border cannot overflow before the check against int.
    const long long gridWidthLong = static_cast<long long>(p.dstWidth) + 2LL * p.border;
    const long long gridHeightLong = static_cast<long long>(p.dstHeight) + 2LL * p.border;
    if (gridWidthLong > std::numeric_limits<int>::max() || gridHeightLong > std::numeric_limits<int>::max())
        return kResampleBadRecord;
    const int gridWidth = static_cast<int>(gridWidthLong), gridHeight = static_cast<int>(gridHeightLong);
    // The known samples and their replicated ring must lie inside the working grid.
    if (static_cast<long long>(d) * (p.srcWidth + 1LL) >= gridWidth ||
        static_cast<long long>(d) * (p.srcHeight + 1LL) >= gridHeight)
        return kResampleBadRecord;
    SpectralFilter filter;
    if (!filter.Bind(p.forward, p.backward, gridWidth, gridHeight)) return kResampleBadRecord;

    // Point-spread functions: the first by the factor (scaled by d^2, the share of known grid
    // points), the second a fixed smoothing.
    int firstSize = 3;
    // Values for spacings other than 2, 4 and 8. For those three the kernel size is 2d + 1.
    double firstSigma = 0.8492;
    if (d == 2) {
        firstSize = 5;
        firstSigma = 1.0498;
    } else if (d == 4) {
        firstSize = 9;
        firstSigma = 1.465;
    } else if (d == 8) {
        firstSize = 17;
        firstSigma = 2.022;
    }
    const int secondSize = 5;
    const double secondSigma = 0.65;
    if (std::max(firstSize, secondSize) > std::min(gridWidth, gridHeight)) return kResampleBadRecord;

    const std::size_t count = Area(gridWidth, gridHeight);
    std::vector<ComplexSpectrum> firstSpectrum, secondSpectrum, spectrum;
    std::vector<double> estimate, previous;
    std::unique_ptr<SourceView> source;
    try {
        MallocPlane first(BuildPaddedGaussianKernel(firstSize, firstSize, firstSigma, gridWidth, gridHeight));
        if (!KernelSpectrum(std::move(first), gridWidth, gridHeight, static_cast<double>(d) * d, filter, firstSpectrum))
            return kResampleNoMemory;
        MallocPlane second(BuildPaddedGaussianKernel(secondSize, secondSize, secondSigma, gridWidth, gridHeight));
        if (!KernelSpectrum(std::move(second), gridWidth, gridHeight, 1.0, filter, secondSpectrum))
            return kResampleNoMemory;
        spectrum.resize(filter.SpectrumCount());
        // Must start at zero: in the first round the points between the samples contribute
        // nothing, which the d^2 scale of the first kernel makes up for.
        estimate.assign(count, 0.0);
        previous.resize(count);
        source = std::make_unique<SourceView>(p);
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }

    double* e = estimate.data();
    auto at = [&](long long x, long long y) -> double& { return e[y * gridWidth + x]; };
    const int sw = p.srcWidth, sh = p.srcHeight;
    for (int round = 0; round < 50; ++round) {
        // The sizes are equal, so the storage obtained inside the try block is reused.
        previous = estimate;
        // Filtering has altered the known points, so they are put back each round. Sample x goes
        // to column d * (x + 1); with 4 samples and d = 2 these are 2, 4, 6 and 8, with the ring
        // at 0 and 10.
        for (int y = 0; y < sh; ++y) {
            const long long gy = static_cast<long long>(d) * (y + 1);
            for (int x = 0; x < sw; ++x) at(static_cast<long long>(d) * (x + 1), gy) = source->at(x, y, sw);
            at(0, gy) = at(d, gy);
            at(static_cast<long long>(d) * (sw + 1), gy) = at(static_cast<long long>(d) * sw, gy);
        }
        // Runs after the rows because it includes k = 0 and sw + 1, where it fills the corners
        // from ring points set just above.
        for (int k = 0; k <= sw + 1; ++k) {
            const long long gx = static_cast<long long>(k) * d;
            at(gx, 0) = at(gx, d);
            at(gx, static_cast<long long>(d) * (sh + 1)) = at(gx, static_cast<long long>(d) * sh);
        }
        filter.Forward(e, spectrum.data());
        // The scaled kernel suits the sparse grid of round 0. Afterwards the grid is filled in,
        // and the unscaled one keeps its level.
        filter.Apply(spectrum.data(), round == 0 ? firstSpectrum.data() : secondSpectrum.data(), e);
        // Relative change of the grid. In round 0 the previous estimate is zero, so the whole
        // estimate counts as change; later the loop ends below 0.0001 or after 50 rounds.
        const double change = ComputeL2Distance(previous.data(), e, static_cast<unsigned>(count)) /
                              ComputeL2Norm(e, static_cast<unsigned>(count));
        if (change < 0.0001) break;
    }
    // Cuts off the border. Sample x ends up at output column d * (x + 1) - border, which is d * x
    // when the border equals d.
    for (int y = 0; y < p.dstHeight; ++y)
        std::memcpy(p.dst + static_cast<std::size_t>(y) * p.dstWidth,
                    e + static_cast<std::size_t>(p.border + y) * gridWidth + p.border, p.dstWidth * sizeof(double));
    return kResampleOk;
}

// Blurs the whole source and then picks single pixels from it. Here factor is the step in source
// pixels per output pixel. No SourceView is needed, because the source is read completely into
// blurred before the first write.
int CMyImagePyramidToolkit::DownsampleFft(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    if (!std::isfinite(p.factor) || p.factor <= 0.0 || p.border < 0) return kResampleBadRecord;
    if (!FilterAcceptable(p, p.srcWidth, p.srcHeight)) return kResampleBadRecord;
    // Every sampled index must lie in the source; the largest is that of the last pixel.
    auto sampleIndex = [&](int j, int i) {
        // A linear index into the blurred plane. With border 1, factor 2 and a source 8 wide,
        // output pixel (1, 1) reads 1 + 3 * 8 + 2 = 27, which is row 3, column 3.
        return std::trunc(p.border + (p.border + i * p.factor) * p.srcWidth + j * p.factor);
    };
    // Compared as doubles before any conversion to an index, and negated so that a NaN would be
    // refused too.
    if (!(sampleIndex(p.dstWidth - 1, p.dstHeight - 1) < static_cast<double>(Area(p.srcWidth, p.srcHeight))))
        return kResampleBadRecord;
    SpectralFilter filter;
    if (!filter.Bind(p.forward, p.backward, p.srcWidth, p.srcHeight)) return kResampleBadRecord;

    std::vector<double> blurred;
    const int status = FilterThroughGrid(p, p.src, p.srcWidth, p.srcHeight, filter, blurred);
    if (status != kResampleOk) return status;
    for (int i = 0; i < p.dstHeight; ++i)
        for (int j = 0; j < p.dstWidth; ++j)
            p.dst[static_cast<std::size_t>(i) * p.dstWidth + j] = blurred[static_cast<std::size_t>(sampleIndex(j, i))];
    return kResampleOk;
}

// Fills the bordered grid with the nearest lower source pixel, blurs it and crops the middle. Here
// factor is source pixels per output pixel, so doubling takes 0.5, whereas back projection and
// replication take 2.
int CMyImagePyramidToolkit::UpsampleFft(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    if (!std::isfinite(p.factor) || p.factor <= 0.0 || p.border < 0) return kResampleBadRecord;
    const long long gridWidthLong = static_cast<long long>(p.dstWidth) + 2LL * p.border;
    const long long gridHeightLong = static_cast<long long>(p.dstHeight) + 2LL * p.border;
    if (gridWidthLong > std::numeric_limits<int>::max() || gridHeightLong > std::numeric_limits<int>::max())
        return kResampleBadRecord;
    const int gridWidth = static_cast<int>(gridWidthLong), gridHeight = static_cast<int>(gridHeightLong);
    if (!FilterAcceptable(p, gridWidth, gridHeight)) return kResampleBadRecord;
    SpectralFilter filter;
    if (!filter.Bind(p.forward, p.backward, gridWidth, gridHeight)) return kResampleBadRecord;

    std::vector<double> grid, blurred;
    std::vector<int> columns;
    try {
        grid.resize(Area(gridWidth, gridHeight));
        columns.resize(static_cast<std::size_t>(gridWidth));
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    // With border 2 and factor 0.5, grid index 0 gives -1 and is clamped to 0, and index 5 gives
    // 1. Clamping happens before the cast, so a huge position cannot overflow int, and the border
    // repeats the edge pixels.
    auto sourceIndex = [&](int j, int size) {
        const double position = std::floor((static_cast<double>(j) - p.border) * p.factor);
        return position < 0.0 ? 0 : (position >= size ? size - 1 : static_cast<int>(position));
    };
    // The column mapping is the same for every row, so it is worked out once.
    for (int j = 0; j < gridWidth; ++j) columns[j] = sourceIndex(j, p.srcWidth);
    for (int i = 0; i < gridHeight; ++i) {
        const double* row = p.src + static_cast<std::size_t>(sourceIndex(i, p.srcHeight)) * p.srcWidth;
        double* g = grid.data() + static_cast<std::size_t>(i) * gridWidth;
        for (int j = 0; j < gridWidth; ++j) g[j] = row[columns[j]];
    }
    const int status = FilterThroughGrid(p, grid.data(), gridWidth, gridHeight, filter, blurred);
    if (status != kResampleOk) return status;
    // A border at least as wide as half the filter keeps the circular wrap-around inside the part
    // cut off here.
    for (int i = 0; i < p.dstHeight; ++i)
        std::memcpy(p.dst + static_cast<std::size_t>(i) * p.dstWidth,
                    blurred.data() + static_cast<std::size_t>(p.border + i) * gridWidth + p.border,
                    p.dstWidth * sizeof(double));
    return kResampleOk;
}

// Turns each source pixel into an n x n block, with n the factor cut down to an integer. Output
// pixels beyond the blocks keep their old values: 3 x 2 pixels with n = 2 in a 7 x 4 plane leave
// column 6 alone.
int CMyImagePyramidToolkit::UpsampleReplicate(ResampleParams* params) {
    if (!PlanesAcceptable(params)) return kResampleBadRecord;
    const ResampleParams& p = *params;
    // Bounding the factor by the destination width keeps the cast to int in range.
    if (!std::isfinite(p.factor) || p.factor < 1.0 || p.factor > p.dstWidth) return kResampleBadRecord;
    const int n = static_cast<int>(p.factor);
    if (static_cast<long long>(n) * p.srcWidth > p.dstWidth || static_cast<long long>(n) * p.srcHeight > p.dstHeight)
        return kResampleBadRecord;
    std::unique_ptr<SourceView> source;
    try {
        source = std::make_unique<SourceView>(p);
    } catch (const std::bad_alloc&) {
        return kResampleNoMemory;
    }
    for (int y = 0; y < p.srcHeight; ++y)
        for (int x = 0; x < p.srcWidth; ++x) {
            const double v = source->at(x, y, p.srcWidth);
            for (int by = 0; by < n; ++by) {
                double* row =
                    p.dst + static_cast<std::size_t>(n * y + by) * p.dstWidth + static_cast<std::size_t>(n) * x;
                std::fill(row, row + n, v);
            }
        }
    return kResampleOk;
}

// The spline as a sum of truncated cubes, giving 2/3 at 0, 1/6 at -1 and 1, and 0 at -2 and 2. The
// term in x - 2 is not in the sum, so arguments above 2 must return early; below -2 the cubes are
// zero anyway.
float CMyImagePyramidToolkit::ComputeCubicBSplineWeight(float x) {
    if (x > 2.0f) return 0.0f;
    auto cube = [](float a) { return a > 0.0f ? a * a * a : 0.0f; };
    return (cube(x + 2.0f) - 4.0f * cube(x + 1.0f) + 6.0f * cube(x) - 4.0f * cube(x - 1.0f)) / 6.0f;
}

// Adapts the record to the forward filtering engine and returns the engine's own status. The
// fields are filled by position, so their order must match ForwardFilterParams. Apart from the
// null record, nothing is checked here.
int CMyImagePyramidToolkit::ConvolveClamped(ClampedConvolveParams* params) {
    if (!params) return -1;
    ForwardFilterParams filter{params->src,
                               params->dst,
                               params->width,
                               params->height,
                               1.0,
                               params->kernel,
                               params->kernelWidth,
                               params->kernelHeight,
                               2,
                               1};
    return CTWForwardFilteringEngine::Filter(&filter);
}
