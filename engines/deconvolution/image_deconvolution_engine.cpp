/*
 * Restores one plane by alternating two steps: soft shrinkage of the estimate's gradients, and a
 * least-squares solve in the frequency domain that ties the estimate to those gradients and to the
 * observed data. Initialize prepares the derivative spectra, and SetKernel and SetInput, in either
 * order, refresh the data term; a run needs all three pieces. RunDeconvolution raises the coupling
 * beta stage by stage, and a pass goes through TransformDivergence, SolveColumns and
 * InvertRowsAndMeasure, which hand the work on in the shared spectrum_. One thread team runs the
 * whole schedule, with private scratch slots and a barrier after each shared loop.
 */
#include "engines/deconvolution/image_deconvolution_engine.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/continuation_schedule.h"
#include "foundation/fft_shift.h"
#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_bilateral_filtering.h"
#include "foundation/soft_shrinkage.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/fft/fft_memory.h"

namespace {

// Planes beyond this many pixels are refused: counts stay within int32 for the helpers.
constexpr std::int64_t kMaxPixels = INT32_MAX / 2;

constexpr int kRowBatch = RowColumnRealFft::kRowBatch;
constexpr int kColumnGroup = RowColumnRealFft::kColumnGroup;
// Rows of one block of the row passes: whole transform batches, so that no batch is split.
constexpr int kRowsPerBlock = 2 * kRowBatch;

// RunDeconvolution halves the 50 iterations, so a stage makes at most 25 passes. With beta
// starting at 1 and doubling, a betaMax of 1048576 = 2^20 gives 21 stages.
constexpr ContinuationDefaults kImageEngineContinuation = {50, 0.0005, 1048576.0, 1.0, 2.0};

// The edge-preserving smoothing of a difference layer: a cross bilateral filter guided by the
// layer itself, sigmaSpatial 3, sigmaRange 0.2.
int FilterRingingLayer(const double* layer, double* out, int width, int height) {
    // Guide and input are the same array, so the steps of the layer itself decide where the
    // smoothing stops. The braces zero the fields that are not set here.
    BilateralFilterParams params{};
    params.input = layer;
    params.guide = layer;
    params.output = out;
    params.width = width;
    params.height = height;
    params.unitScale = 1.0;
    params.sigmaSpatial = 3.0;
    params.sigmaRange = 0.2;
    return CMyBilateralFiltering::FilterCrossFast(&params);
}

// The row kernels of the inner iteration, compiled for AVX2 and for plain x86-64 (picked at load
// time); without FMA both give the same bits.

// Forward differences of one row: gx[i] = row[i + 1] - row[i] with the last 0, gy[i] = below[i]
// - row[i], or 0 without a row below.
__attribute__((target_clones("avx2", "default"))) void ForwardDifferenceRow(const double* __restrict row,
                                                                            const double* __restrict below, int w,
                                                                            double* __restrict gx,
                                                                            double* __restrict gy) {
    // Stops one short because row[w] belongs to the next row or lies past the plane; for w = 4 it
    // fills gx[0] to gx[2].
    for (int i = 0; i + 1 < w; ++i) gx[i] = row[i + 1] - row[i];
    gx[w - 1] = 0.0;
    if (below) {
        for (int i = 0; i < w; ++i) gy[i] = below[i] - row[i];
    } else {
        for (int i = 0; i < w; ++i) gy[i] = 0.0;
    }
}

__attribute__((target_clones("avx2", "default"))) void SoftShrinkRow(double* v, int n, double threshold) {
    SoftShrink(v, static_cast<std::size_t>(n), threshold);
}

// o[i] = sum over four taps of c[t] * src[t][(i - shift[t]) mod w], shifts 0 or 1, the taps
// added in their order.
__attribute__((target_clones("avx2", "default"))) void FourTapRow(const double* __restrict s0,
                                                                  const double* __restrict s1,
                                                                  const double* __restrict s2,
                                                                  const double* __restrict s3, const int* shift,
                                                                  const double* c, int w, double* __restrict o) {
    const int h0 = shift[0], h1 = shift[1], h2 = shift[2], h3 = shift[3];
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    // The first sample is the only one whose shifted read wraps: i - 1 = -1 becomes column w - 1.
    // Taking it out leaves the loop below free of wrap tests, so it can be vectorised.
    o[0] = c0 * s0[h0 ? w - 1 : 0] + c1 * s1[h1 ? w - 1 : 0] + c2 * s2[h2 ? w - 1 : 0] + c3 * s3[h3 ? w - 1 : 0];
    for (int i = 1; i < w; ++i) o[i] = c0 * s0[i - h0] + c1 * s1[i - h1] + c2 * s2[i - h2] + c3 * s3[i - h3];
}

// out = fresh and the squared distance to previous and squared norm of fresh, in four fixed
// lanes (the sums depend on nothing but the data); out may be previous.
__attribute__((target_clones("avx2", "default"))) ChangeMeasure StoreAndMeasure(const double* __restrict fresh,
                                                                                const double* previous, double* out,
                                                                                std::size_t n) {
    // Floating-point sums depend on the order of addition. Four lanes, whatever the vector width,
    // keep that order the same in both compiled variants.
    double distance[4] = {0.0, 0.0, 0.0, 0.0};
    double norm[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double v = fresh[i + k];
            // The old value is read before out[i + k] is written, which is what allows out and
            // previous to be the same plane.
            const double d = v - previous[i + k];
            distance[k] += d * d;
            norm[k] += v * v;
            out[i + k] = v;
        }
    }
    // The remainder goes into lane 0: for n = 10 two groups of four fill the lanes and samples 8
    // and 9 are added here.
    for (; i < n; ++i) {
        const double v = fresh[i];
        const double d = v - previous[i];
        distance[0] += d * d;
        norm[0] += v * v;
        out[i] = v;
    }
    return {(distance[0] + distance[1]) + (distance[2] + distance[3]), (norm[0] + norm[1]) + (norm[2] + norm[3])};
}

// S = (r * S + data) * scale over the count values of a column buffer.
__attribute__((target_clones("avx2", "default"))) void SolveColumnBuffer(ComplexSpectrum* __restrict s,
                                                                         const ComplexSpectrum* __restrict data,
                                                                         const double* __restrict scale,
                                                                         std::size_t count, double r) {
    // Real and imaginary parts are scaled alike because the denominator is real. The three arrays
    // must share the column-by-column order that GatherColumnGroups produces.
    for (std::size_t i = 0; i < count; ++i) {
        s[i].re = (r * s[i].re + data[i].re) * scale[i];
        s[i].im = (r * s[i].im + data[i].im) * scale[i];
    }
}

// The same with the stage's factors 1 / ((r * gradientPower + power) * n) formed as it goes,
// and kept in scale when scale is not null.
__attribute__((target_clones("avx2", "default"))) void SolveColumnBufferWithNewScale(
    ComplexSpectrum* __restrict s, const ComplexSpectrum* __restrict data, const double* __restrict gradientPower,
    const double* __restrict power, double* __restrict scale, std::size_t count, double r, double n) {
    for (std::size_t i = 0; i < count; ++i) {
        // The transforms are unnormalised, so the 1 / n of the round trip is folded in here and
        // needs no pass of its own. A constant plane has no gradient, so at the zero frequency
        // power alone must keep the denominator above 0; for a plain kernel it is the square of
        // the kernel's sum.
        const double factor = 1.0 / ((r * gradientPower[i] + power[i]) * n);
        if (scale) scale[i] = factor;
        s[i].re = (r * s[i].re + data[i].re) * factor;
        s[i].im = (r * s[i].im + data[i].im) * factor;
    }
}

}  // namespace

// Null pointers mark what has not been built yet: Initialize, AllocateWorkBuffers and the
// destructor rely on them. betaMax stays 0 until a run derives it from its weight.
CImageDeconvolutionEngine::CImageDeconvolutionEngine()
    : forwardFft(nullptr), backwardFft(nullptr), observed(nullptr), output(nullptr), width(0), height(0), flag(0),
      tolerance(kImageEngineContinuation.tolerance), iterations(kImageEngineContinuation.iterations), betaMax(0.0),
      betaMaxCap(kImageEngineContinuation.betaMaxCap), beta0(kImageEngineContinuation.beta0),
      betaFactor(kImageEngineContinuation.betaFactor), gradXSpectrumConj(nullptr), gradYSpectrumConj(nullptr),
      dataTerm(nullptr), kernelSpectrumConj(nullptr), observedSpectrum(nullptr), kernelPower(nullptr),
      gradientPower(nullptr), kernel(nullptr), kernelWidth(0), kernelHeight(0), tapsX_(), tapsY_(), tapCountX_(0),
      tapCountY_(0), kernelSet_(false), dataVersion_(0), stagesRun_(0), innerIterationsRun_(0), spectrum_(nullptr),
      alternate_(nullptr), groupedData_(nullptr), groupedScale_(nullptr), groupedPower_(nullptr),
      groupedGradientPower_(nullptr), gradientGathered_(false), scratch_(nullptr), scratchSlots_(0), slotDoubles_(0),
      blockChange_(nullptr) {}

// observed is not released, because it is the caller's plane, or output itself when a result is
// fed back in.
CImageDeconvolutionEngine::~CImageDeconvolutionEngine() {
    delete forwardFft;
    delete backwardFft;
    FreeArray(output);
    FreeArray(gradXSpectrumConj);
    FreeArray(gradYSpectrumConj);
    FreeArray(dataTerm);
    FreeArray(kernelSpectrumConj);
    FreeArray(observedSpectrum);
    FreeArray(kernelPower);
    FreeArray(gradientPower);
    FreeArray(kernel);
    FreeWorkBuffers();
}

// Sets up an engine for one fixed plane size; an engine that is already set up answers -1. The
// pointer plane is kept, not copied, and may be null if SetInput follows. A kernel must still be
// set before a run.
int CImageDeconvolutionEngine::Initialize(const double* plane, int w, int h, int f) {
    if (forwardFft || backwardFft || output) return -1;
    // The product is formed in 64 bits: 50000 x 50000 = 2500000000 would overflow an int before it
    // could be compared.
    if (w < 2 || h < 2 || static_cast<std::int64_t>(w) * h > kMaxPixels) return -1;
    observed = plane;
    width = w;
    height = h;
    flag = f;
    const std::size_t n = PlaneCount();
    const std::size_t half = HalfCount();
    output = FftMallocArray<double>(n);
    forwardFft = CFFTProcessorFactory::CreateProcessor(w, h, FftRealToComplex, 1);
    backwardFft = CFFTProcessorFactory::CreateProcessor(w, h, FftComplexToReal, 1);
    gradXSpectrumConj = FftMallocArray<ComplexSpectrum>(half);
    gradYSpectrumConj = FftMallocArray<ComplexSpectrum>(half);
    observedSpectrum = FftMallocArray<ComplexSpectrum>(half);
    gradientPower = FftMallocArray<double>(half);
    dataTerm = FftMallocArray<ComplexSpectrum>(half);
    kernelSpectrumConj = FftMallocArray<ComplexSpectrum>(half);
    kernelPower = FftMallocArray<double>(half);
    if (!output || !forwardFft || !backwardFft || !gradXSpectrumConj || !gradYSpectrumConj || !observedSpectrum ||
        !gradientPower || !dataTerm || !kernelSpectrumConj || !kernelPower) {
        // Leave the engine unusable but consistent: Ready() stays false.
        delete forwardFft;
        delete backwardFft;
        forwardFft = backwardFft = nullptr;
        FreeArray(output);
        return -3;
    }
    // Gives GetResult a defined zero plane before the first run, and the spectra defined values
    // until a kernel and an input arrive.
    std::memset(output, 0, n * sizeof(double));
    std::memset(dataTerm, 0, half * sizeof(ComplexSpectrum));
    std::memset(kernelSpectrumConj, 0, half * sizeof(ComplexSpectrum));
    std::memset(kernelPower, 0, half * sizeof(double));
    std::memset(observedSpectrum, 0, half * sizeof(ComplexSpectrum));
    // The continuation parameters are set here again, so a caller who wants other values sets them
    // after Initialize.
    SetDefaultParameters();
    PrecomputeGradientSpectra();
    return 0;
}

// Fills the half spectrum of a real plane, height rows of width / 2 + 1 values; the other columns
// follow from conjugate symmetry. The single forwardFft carries the input and output of the call,
// so two calls must not overlap.
void CImageDeconvolutionEngine::TransformPlane(const double* plane, ComplexSpectrum* spectrum) {
    forwardFft->SetInputReal(plane, 0);
    forwardFft->Execute();
    forwardFft->GetOutputComplex(reinterpret_cast<double*>(spectrum), 1);
}

void CImageDeconvolutionEngine::CollectAdjointTaps(const double* placed, AdjointTap* taps, int* count) {
    // (D w)(p) = sum_q d(q) w(p - q) circularly, so (D^T w)(p) = sum_q d(q) w(p + q). The
    // placed two-sample operators have their samples in rows 0 and height - 1 and columns 0 and
    // width - 1 only, which the row streaming of the divergence relies on.
    *count = 0;
    // The row-by-row scan fixes the order of the taps, and with it the order in which
    // TransformDivergence adds them. The exact test against 0 works because only the operator's
    // own samples are nonzero in the placed plane.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = placed[static_cast<std::size_t>(y) * width + x];
            if (v != 0.0 && *count < 4) taps[(*count)++] = AdjointTap{x, y, v};
        }
    }
}

// Derives the taps and the spectra from the same placed operators. The divergence is formed in the
// image domain from the taps while the denominator uses gradientPower, so the two must describe
// the same operator or the solve would no longer be a least-squares one.
void CImageDeconvolutionEngine::PrecomputeGradientSpectra() {
    const std::size_t half = HalfCount();
    double* dx = BuildPaddedDiffKernelX(width, height);
    double* dy = BuildPaddedDiffKernelY(width, height);
    // Moves the centred operator to the origin; left in the centre it would add a phase to the
    // spectrum, a shift by half the plane.
    FftShift(dx, dx, width, height, 0);
    FftShift(dy, dy, width, height, 0);
    CollectAdjointTaps(dx, tapsX_, &tapCountX_);
    CollectAdjointTaps(dy, tapsY_, &tapCountY_);
    TransformPlane(dx, gradXSpectrumConj);
    TransformPlane(dy, gradYSpectrumConj);
    std::free(dx);
    std::free(dy);
    for (std::size_t i = 0; i < half; ++i) {
        const ComplexSpectrum a = gradXSpectrumConj[i];
        const ComplexSpectrum b = gradYSpectrumConj[i];
        // Squared magnitudes are the same before and after the conjugation below, so the order of
        // these two steps is free.
        gradientPower[i] = a.re * a.re + a.im * a.im + b.re * b.re + b.im * b.im;
    }
    ConjugateSpectrum(gradXSpectrumConj, gradXSpectrumConj, width, height, 1);
    ConjugateSpectrum(gradYSpectrumConj, gradYSpectrumConj, width, height, 1);
    if (observed) TransformPlane(observed, observedSpectrum);
}

void CImageDeconvolutionEngine::UpdateDataTerm() {
    // Counts changes of either kind, a new product as well as a cleared term.
    ++dataVersion_;
    // Forms conj(FFT(kernel)) * FFT(observed), the right-hand side of the least-squares problem.
    // With either factor missing the term is cleared, so no product of an earlier kernel or input
    // survives.
    if (observed && kernelSet_) MultiplySpectra(kernelSpectrumConj, observedSpectrum, dataTerm, width, height, 1);
    else std::memset(dataTerm, 0, HalfCount() * sizeof(ComplexSpectrum));
}

// Replaces the kernel, its power and the data term together. Bad arguments (-1) leave the old
// kernel in force, but the later failures (-2 and -3) leave the engine with none, and a run then
// returns -1. k is read after the old copy is freed, so it must not point to that copy.
int CImageDeconvolutionEngine::SetKernel(const double* k, int kw, int kh) {
    if (!Ready()) return -1;
    if (!k || kw < 1 || kh < 1) return -1;
    FreeArray(kernel);
    kernelWidth = kernelHeight = 0;
    kernelSet_ = false;
    // A kernel larger than the plane cannot be placed in it: 65 columns do not fit a plane 64
    // wide.
    if (kw > width || kh > height) {
        UpdateDataTerm();
        return -2;
    }
    const std::size_t count = static_cast<std::size_t>(kw) * kh;
    kernel = static_cast<double*>(std::malloc(count * sizeof(double)));
    double* placed = PlaceKernelAtOrigin(k, kw, kh, width, height);
    // One of the two allocations may have succeeded; both are released, and clearing the data term
    // keeps it in step with kernelSet_.
    if (!kernel || !placed) {
        FreeArray(kernel);
        std::free(placed);
        UpdateDataTerm();
        return -3;
    }
    // Kept at its own size because Reconvolve needs the samples, not the spectrum.
    std::memcpy(kernel, k, count * sizeof(double));
    kernelWidth = kw;
    kernelHeight = kh;
    TransformPlane(placed, kernelSpectrumConj);
    std::free(placed);
    const std::size_t half = HalfCount();
    for (std::size_t i = 0; i < half; ++i) {
        const ComplexSpectrum v = kernelSpectrumConj[i];
        kernelPower[i] = v.re * v.re + v.im * v.im;
    }
    ConjugateSpectrum(kernelSpectrumConj, kernelSpectrumConj, width, height, 1);
    // Must come before UpdateDataTerm, which clears the term while the flag is false.
    kernelSet_ = true;
    UpdateDataTerm();
    return 0;
}

// Transforms the plane now but keeps the pointer too, since a run starts from the samples
// themselves: the plane must stay alive and unchanged until Deconvolve. Null is accepted, clears
// the data term and makes the next run return -1. The result plane may be passed as input.
int CImageDeconvolutionEngine::SetInput(const double* plane) {
    if (!Ready()) return -1;
    observed = plane;
    if (plane) TransformPlane(plane, observedSpectrum);
    UpdateDataTerm();
    return 0;
}

// The plane is the same on every call and the next run overwrites it, so a caller who wants to
// keep a result copies it.
double* CImageDeconvolutionEngine::GetResult() { return output; }

// Applies the stored kernel and needs no input plane. Every failure of the convolution is reported
// as -3.
int CImageDeconvolutionEngine::Reconvolve(const double* in, double* out) {
    if (!Ready() || !kernelSet_) return -1;
    if (!in || !out) return -1;
    return ConvolveFft(in, width, height, kernel, kernelWidth, kernelHeight, out) < 0 ? -3 : 0;
}

// Rounds up, so a height one row above a multiple of kRowsPerBlock gets a last block of a single
// row.
int CImageDeconvolutionEngine::RowBlocks() const { return (height + kRowsPerBlock - 1) / kRowsPerBlock; }

// Builds the buffers on first use, before the threads start. The parts have separate conditions:
// the spectra and the plan once per engine, the second plane only when a result is fed back as
// input, and the scratch whenever the team outgrows it. A failure in the first part releases
// everything, so a later run begins afresh.
bool CImageDeconvolutionEngine::AllocateWorkBuffers(int team) {
    if (!spectrum_) {
        const std::size_t half = HalfCount();
        spectrum_ = FftMallocArray<ComplexSpectrum>(half);
        groupedData_ = FftMallocArray<ComplexSpectrum>(half);
        groupedScale_ = FftMallocArray<double>(half);
        groupedPower_ = FftMallocArray<double>(half);
        groupedGradientPower_ = FftMallocArray<double>(half);
        gradientGathered_ = false;
        blockChange_ = static_cast<ChangeMeasure*>(std::malloc(RowBlocks() * sizeof(ChangeMeasure)));
        if (!spectrum_ || !groupedData_ || !groupedScale_ || !groupedPower_ || !groupedGradientPower_ ||
            !blockChange_ || !transform_.Plan(width, height, output, reinterpret_cast<fftw_complex*>(spectrum_))) {
            FreeWorkBuffers();
            return false;
        }
        // A slot holds a row block of the divergence and four rows of auxiliary variables, or a
        // column buffer; whole multiples of 64 bytes keep every slot aligned for the transforms.
        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t rows = (kRowsPerBlock + 4) * w;
        // The factor 2 turns complex values into doubles.
        const std::size_t column = 2 * transform_.ColumnBufferValues();
        // Takes the larger of the two uses and rounds it up to 8 doubles: 1001 becomes 1008.
        slotDoubles_ = ((rows > column ? rows : column) + 7) / 8 * 8;
    }
    if (observed == output && !alternate_) {
        alternate_ = FftMallocArray<double>(PlaneCount());
        if (!alternate_) return false;
    }
    if (scratchSlots_ < team) {
        // The old scratch holds nothing worth keeping, so it is freed first. Setting the slot
        // count to 0 makes a later call allocate again if this allocation fails.
        FftFree(scratch_);
        scratchSlots_ = 0;
        scratch_ = FftMallocArray<double>(slotDoubles_ * static_cast<std::size_t>(team));
        if (!scratch_) return false;
        scratchSlots_ = team;
    }
    return true;
}

// The plan goes before the arrays it was made for. spectrum_ must be cleared with the others,
// since AllocateWorkBuffers takes it as the sign that the whole set exists.
void CImageDeconvolutionEngine::FreeWorkBuffers() {
    transform_.Release();
    FreeArray(spectrum_);
    FreeArray(alternate_);
    FreeArray(groupedData_);
    FreeArray(groupedScale_);
    FreeArray(groupedPower_);
    FreeArray(groupedGradientPower_);
    FreeArray(scratch_);
    FreeArray(blockChange_);
    scratchSlots_ = 0;
}

// Pulls both differences towards 0 by 1 / beta, in place: a difference of 0.5 vanishes at beta 1
// and becomes 0.25 at beta 4. Weak edges thus return as the stages advance. The unnamed argument
// is the row's offset in the plane and has no effect here.
void CImageDeconvolutionEngine::ShrinkGradientRow(std::size_t, int n, double beta, double* gx, double* gy) {
    SoftShrinkRow(gx, n, 1.0 / beta);
    SoftShrinkRow(gy, n, 1.0 / beta);
}

// Computes one row of the auxiliary variables from rows y and y + 1 of the estimate. It depends
// only on x, so neighbouring blocks may compute the same row independently.
void CImageDeconvolutionEngine::ShrunkGradientRow(const double* x, int y, double beta, double* rx, double* ry) {
    const int w = width;
    const std::size_t first = static_cast<std::size_t>(y) * w;
    const double* row = x + first;
    // Forward differences with the last column and the last row 0.
    ForwardDifferenceRow(row, y + 1 < height ? row + w : nullptr, w, rx, ry);
    ShrinkGradientRow(first, w, beta, rx, ry);
}

// Reorders the row-major half spectra so that every column is contiguous, as the column buffers
// are, and the solve runs straight through memory. All threads of the team must call it, as they
// share the loop; its closing barrier guarantees the copies are complete before the first solve. A
// null gradient keeps the copy made by an earlier run.
void CImageDeconvolutionEngine::GatherColumnGroups(const ComplexSpectrum* data, const double* power,
                                                   const double* gradient) {
    const int groups = transform_.ColumnGroups();
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t halfWidth = static_cast<std::size_t>(width / 2 + 1);
#pragma omp for schedule(dynamic)
    for (int g = 0; g < groups; ++g) {
        const int columns = transform_.GroupColumns(g);
        const std::size_t firstColumn = static_cast<std::size_t>(g) * kColumnGroup;
        const std::size_t offset = firstColumn * h;
        for (std::size_t y = 0; y < h; ++y) {
            const std::size_t i = y * halfWidth + firstColumn;
            for (int c = 0; c < columns; ++c) {
                // The value of column firstColumn + c in row y lands at (firstColumn + c) * h + y:
                // with h = 4, firstColumn = 8, c = 1 and y = 2 that is 38.
                groupedData_[offset + c * h + y] = data[i + c];
                groupedPower_[offset + c * h + y] = power[i + c];
                if (gradient) groupedGradientPower_[offset + c * h + y] = gradient[i + c];
            }
        }
    }
}

// Forms Dx^T wx + Dy^T wy block by block in the image domain and leaves its row transforms in
// spectrum_. The team shares the loop, while scratch must belong to the calling thread. x is only
// read, and the closing barrier ends those reads before InvertRowsAndMeasure may overwrite it.
void CImageDeconvolutionEngine::TransformDivergence(const double* x, double beta, double* scratch) {
    // Every tap reads row y (dy = 0) or row y - 1 (dy = height - 1) of wx or wy: a block keeps
    // two rows of them and starts from the row above it (which the block above computes too, the
    // same way).
    const int w = width;
    const int blocks = RowBlocks();
    const std::size_t halfWidth = static_cast<std::size_t>(w / 2 + 1);
    fftw_complex* const spectrum = reinterpret_cast<fftw_complex*>(spectrum_);
    double* const divergence = scratch;
    // The four auxiliary rows sit behind the block's divergence rows, which is the (kRowsPerBlock
    // + 4) * w layout AllocateWorkBuffers reserves.
    double* const rows = scratch + static_cast<std::size_t>(kRowsPerBlock) * w;
    // The placed operators have their samples in columns 0 and width - 1: each tap reads its
    // row at i or at i - 1 (circularly), which one fused loop handles.
    bool fourTaps = tapCountX_ + tapCountY_ == 4;
    int shifts[4] = {0, 0, 0, 0};
    double coefficients[4] = {0.0, 0.0, 0.0, 0.0};
    for (int t = 0; fourTaps && t < 4; ++t) {
        const AdjointTap& tap = t < tapCountX_ ? tapsX_[t] : tapsY_[t - tapCountX_];
        fourTaps = tap.dx == 0 || tap.dx == w - 1;
        // An offset of w - 1 reads column i + w - 1, which is i - 1 modulo w, hence shift 1. If a
        // tap has another column offset, the loop ends and the general path below is used.
        shifts[t] = tap.dx == 0 ? 0 : 1;
        coefficients[t] = tap.coefficient;
    }
#pragma omp for schedule(dynamic)
    for (int block = 0; block < blocks; ++block) {
        const int y0 = block * kRowsPerBlock;
        const int y1 = y0 + kRowsPerBlock < height ? y0 + kRowsPerBlock : height;
        double* previousX = rows;
        double* previousY = rows + w;
        double* currentX = rows + 2 * w;
        double* currentY = rows + 3 * w;
        // Adding height - 1 modulo height steps up one row and wraps at the top: in a plane of 100
        // rows, block 0 starts from row 99.
        ShrunkGradientRow(x, (y0 + height - 1) % height, beta, previousX, previousY);
        for (int y = y0; y < y1; ++y) {
            ShrunkGradientRow(x, y, beta, currentX, currentY);
            double* o = divergence + static_cast<std::size_t>(y - y0) * w;
            if (fourTaps) {
                const double* src[4];
                for (int t = 0; t < 4; ++t) {
                    const bool isX = t < tapCountX_;
                    const AdjointTap& tap = isX ? tapsX_[t] : tapsY_[t - tapCountX_];
                    src[t] = tap.dy == 0 ? (isX ? currentX : currentY) : (isX ? previousX : previousY);
                }
                FourTapRow(src[0], src[1], src[2], src[3], shifts, coefficients, w, o);
                // Swaps pointers, not samples: the current row becomes the previous one and its
                // old storage is refilled next.
                std::swap(previousX, currentX);
                std::swap(previousY, currentY);
                continue;
            }
            for (int t = 0; t < tapCountX_ + tapCountY_; ++t) {
                const bool isX = t < tapCountX_;
                const AdjointTap& tap = isX ? tapsX_[t] : tapsY_[t - tapCountX_];
                const double* src = tap.dy == 0 ? (isX ? currentX : currentY) : (isX ? previousX : previousY);
                const double c = tap.coefficient;
                // With w = 8 and dx = 7 the split is 1: o[0] reads src[7], and o[1] to o[7] read
                // src[0] to src[6].
                const int split = w - tap.dx;  // o[i] reads src[i + dx] before split, src[i - split] after
                // The first tap assigns because the scratch still holds values of other blocks or
                // passes; the later ones add.
                if (t == 0) {
                    for (int i = 0; i < split; ++i) o[i] = c * src[i + tap.dx];
                    for (int i = split; i < w; ++i) o[i] = c * src[i - split];
                } else {
                    for (int i = 0; i < split; ++i) o[i] += c * src[i + tap.dx];
                    for (int i = split; i < w; ++i) o[i] += c * src[i - split];
                }
            }
            std::swap(previousX, currentX);
            std::swap(previousY, currentY);
        }
        // Rounds up for a short last block. y0 is a multiple of kRowsPerBlock, so y0 / kRowBatch
        // is exact.
        const int batches = (y1 - y0 + kRowBatch - 1) / kRowBatch;
        transform_.ForwardRowBatches(y0 / kRowBatch, batches, divergence, spectrum + y0 * halfWidth);
    }
}

// Finishes the forward transform down the columns, solves each frequency and transforms back up
// the columns, leaving only the row transforms to do. Groups cover separate columns, so the
// threads can work in spectrum_ in place. pass must count from 0 within a stage, because the
// stored factors are valid only for the r they were formed with.
void CImageDeconvolutionEngine::SolveColumns(double r, unsigned pass, ComplexSpectrum* solution, double* scratch) {
    const int groups = transform_.ColumnGroups();
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t halfWidth = static_cast<std::size_t>(width / 2 + 1);
    const double n = static_cast<double>(PlaneCount());
    fftw_complex* const spectrum = reinterpret_cast<fftw_complex*>(spectrum_);
    fftw_complex* const buffer = reinterpret_cast<fftw_complex*>(scratch);
    ComplexSpectrum* const s = reinterpret_cast<ComplexSpectrum*>(scratch);
#pragma omp for schedule(dynamic)
    for (int g = 0; g < groups; ++g) {
        const int columns = transform_.GroupColumns(g);
        const std::size_t firstColumn = static_cast<std::size_t>(g) * kColumnGroup;
        const std::size_t count = static_cast<std::size_t>(columns) * h;
        // Numerator FFT(Dx^T wx + Dy^T wy) = conj(FFT(Dx)) FFT(wx) + conj(FFT(Dy)) FFT(wy).
        transform_.ForwardColumns(g, spectrum, buffer);
        const std::size_t offset = firstColumn * h;
        // Many stages end after one pass: the factors are kept from the second pass on.
        if (pass < 2) {
            // Pass 0 forms the factors without storing them, pass 1 also stores them, and pass 2
            // onwards reads them. The barrier at the end of pass 1 matters, since another thread
            // may take the group next time.
            SolveColumnBufferWithNewScale(s, groupedData_ + offset, groupedGradientPower_ + offset,
                                          groupedPower_ + offset, pass == 1 ? groupedScale_ + offset : nullptr, count,
                                          r, n);
        } else {
            SolveColumnBuffer(s, groupedData_ + offset, groupedScale_ + offset, count, r);
        }
        if (solution) {
            for (std::size_t y = 0; y < h; ++y) {
                ComplexSpectrum* row = solution + y * halfWidth + firstColumn;
                // Multiplying by n undoes the 1 / n in the factors and gives the plain spectrum of
                // the solution, back in row order. It has to happen before the backward transform
                // overwrites the buffer.
                for (int c = 0; c < columns; ++c) row[c] = ComplexSpectrum{s[c * h + y].re * n, s[c * h + y].im * n};
            }
        }
        transform_.BackwardColumnsInBuffer(g, buffer);
        transform_.StoreColumns(g, buffer, spectrum);
    }
}

// Completes the inverse transform, stores the new estimate and returns the relative change |new -
// old| / |new|: squared sums of 4 and 100 give 2 / 10 = 0.2. target may be x.
double CImageDeconvolutionEngine::InvertRowsAndMeasure(const double* x, double* target, double* scratch) {
    const int w = width;
    const int blocks = RowBlocks();
    const std::size_t halfWidth = static_cast<std::size_t>(w / 2 + 1);
    fftw_complex* const spectrum = reinterpret_cast<fftw_complex*>(spectrum_);
#pragma omp for schedule(dynamic)
    for (int block = 0; block < blocks; ++block) {
        const int y0 = block * kRowsPerBlock;
        const int y1 = y0 + kRowsPerBlock < height ? y0 + kRowsPerBlock : height;
        const std::size_t first = static_cast<std::size_t>(y0) * w;
        // Into the scratch first: the block of x is then read once, and overwritten while it is
        // in the cache when the target is x itself.
        transform_.BackwardRowBatches(y0 / kRowBatch, (y1 - y0 + kRowBatch - 1) / kRowBatch, spectrum + y0 * halfWidth,
                                      scratch);
        // One entry per block, not per thread, makes the total independent of which thread handled
        // which block. The loop's barrier ensures all entries are present before they are added.
        blockChange_[block] =
            StoreAndMeasure(scratch, x + first, target + first, static_cast<std::size_t>(y1 - y0) * w);
    }
    // Every thread adds the block sums in the same order and reaches the same decision.
    double distance = 0.0;
    double norm = 0.0;
    for (int block = 0; block < blocks; ++block) {
        distance += blockChange_[block].distanceSquared;
        norm += blockChange_[block].normSquared;
    }
    return std::sqrt(distance) / std::sqrt(norm);
}

// Runs the full schedule for a given data term and kernel power and leaves the estimate in output.
// solution, if given, receives the spectrum of the last pass, and solved tells whether there was
// one. Returns -1 when something needed is missing, -2 for unusable beta settings and -3 when
// memory runs out.
int CImageDeconvolutionEngine::RunDeconvolution(double weight, const ComplexSpectrum* data, const double* power,
                                                ComplexSpectrum* solution, bool* solved) {
    // Reset ahead of the checks, so after a failure the caller does not see counts from an earlier
    // run.
    if (solved) *solved = false;
    stagesRun_ = 0;
    innerIterationsRun_ = 0;
    if (!Ready() || !observed || !kernelSet_ || !data || !power) return -1;
    // A factor of 1 or less would never carry beta past betaMax, and beta0 must be positive
    // because the shrinkage divides by beta. The negated comparisons reject NaN as well.
    if (!(beta0 > 0.0) || !(betaFactor > 1.0) || !std::isfinite(beta0) || !std::isfinite(betaFactor)) return -2;
    // Small planes and calls from inside another parallel region run on the calling thread.
    const int team =
        omp_in_parallel() || PlaneCount() < RowColumnRealFft::kParallelFrom ? 1 : std::max(1, omp_get_max_threads());
    if (!AllocateWorkBuffers(team)) return -3;

    const ContinuationSchedule schedule = ContinuationSchedule::FromWeight(weight, betaMaxCap);
    betaMax = schedule.betaMax;
    // Unsigned halving of the budget; a negative budget runs nothing.
    const unsigned passes = iterations > 0 ? static_cast<unsigned>(iterations) / 2U : 0U;

    // The first estimate is the observed plane itself; later ones replace each other in one
    // plane: output, or the second plane when the observed plane is the output.
    double* const plane = observed == output ? alternate_ : output;
    const double* result = observed;
    int stages = 0;
    long inner = 0;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        // Thread 2 starts 2 * slotDoubles_ into the array, so the slots do not overlap.
        double* const scratch = scratch_ + static_cast<std::size_t>(omp_get_thread_num()) * slotDoubles_;
        // The gradient power is the same for every call; the data term and the kernel power
        // may differ from call to call (the weighted variants).
        GatherColumnGroups(data, power, gradientGathered_ ? nullptr : gradientPower);
        // These variables and beta are private, yet every thread takes the same path through the
        // loops because it computes the same change. That is essential: the shared loops inside
        // the three steps must be reached by the whole team in the same order.
        const double* x = observed;
        int stagesHere = 0;
        long innerHere = 0;
        for (double beta = beta0; beta <= betaMax; beta *= betaFactor) {
            const double r = schedule.Coupling(beta);
            const double threshold = schedule.StageTolerance(beta, tolerance);
            // Uses the same product as the loop's own increment, so rounding cannot make the two
            // disagree about which stage is last. Earlier stages skip the copy of the spectrum.
            const bool keep = solution && !(beta * betaFactor <= betaMax);  // the last stage
            ++stagesHere;
            for (unsigned pass = 0; pass < passes; ++pass) {
                TransformDivergence(x, beta, scratch);
                SolveColumns(r, pass, keep ? solution : nullptr, scratch);
                const double change = InvertRowsAndMeasure(x, plane, scratch);
                // From the second pass on, the estimate is read from and written to the same
                // plane.
                x = plane;
                ++innerHere;
                // Ends this stage only; the next beta continues from the current estimate.
                if (change < threshold) break;
            }
        }
#pragma omp master
        {
            // All threads hold the same values, so one of them can write the shared copies without
            // a race.
            result = x;
            stages = stagesHere;
            inner = innerHere;
        }
    }
    // Set only after the region, so that all threads saw the same value when they called
    // GatherColumnGroups. gradientPower does not change after Initialize, so the copy stays valid.
    gradientGathered_ = true;
    stagesRun_ = stages;
    innerIterationsRun_ = inner;
    // The stages share one pass budget, so if a pass ran at all, the last stage ran one too and
    // filled solution.
    if (solved) *solved = inner > 0;
    if (result != output) std::memcpy(output, result, PlaneCount() * sizeof(double));  // the plane may be the result
    return 0;
}

int CImageDeconvolutionEngine::Deconvolve(double weight) {
    return RunDeconvolution(weight, dataTerm, kernelPower, nullptr, nullptr);
}

// Reduces ringing by comparing the base result with smoother ones made at 2, 4, 8 and more times
// the weight. Each difference is smoothed with its edges kept and then subtracted from the base in
// proportion to its layer weight. With keepLayers 1 the caller receives the four arrays and must
// free them; on failure the pointers passed in are left untouched. The unnamed arguments have no
// effect.
int CImageDeconvolutionEngine::DeconvolveWithRingingLayers(double weight, int, int, int layerCount,
                                                           const double* layerWeights, int keepLayers,
                                                           double** ringingLayers, double** differenceLayers,
                                                           double** baseResult, double** otherResults) {
    if (!Ready()) return -1;
    // -1 selects 6 layers: the base and five more, at 2, 4, 8, 16 and 32 times the weight.
    const int layers = layerCount == -1 ? 6 : layerCount;
    if (layers < 1) return -1;
    const int extra = layers - 1;
    if (extra > 0 && !layerWeights) return -1;
    if (keepLayers == 1 && (!ringingLayers || !differenceLayers || !baseResult || !otherResults)) return -1;

    const std::size_t n = PlaneCount();
    const std::size_t all = n * static_cast<std::size_t>(extra > 0 ? extra : 0);
    // A negligible layer weight saves a whole deconvolution; the arrays come from calloc, so the
    // slots of a skipped layer stay zero.
    auto used = [&](int k) { return !(std::fabs(layerWeights[k]) < 1e-10); };

    double* base = static_cast<double*>(std::malloc(n * sizeof(double)));
    // Asks for at least one element, because calloc may answer a request for 0 with null, which
    // would look like lack of memory.
    double* results = static_cast<double*>(std::calloc(all > 0 ? all : 1, sizeof(double)));
    double* differences = static_cast<double*>(std::calloc(all > 0 ? all : 1, sizeof(double)));
    double* filtered = static_cast<double*>(std::calloc(all > 0 ? all : 1, sizeof(double)));
    int status = (base && results && differences && filtered) ? 0 : -3;

    if (status == 0) status = Deconvolve(weight);
    // The next run overwrites output, so each result is copied away first.
    if (status == 0) std::memcpy(base, output, n * sizeof(double));
    double factor = 1.0;
    for (int k = 0; status == 0 && k < extra; ++k) {
        // Doubled before the test, so layer k keeps its factor 2^(k + 1) even when earlier layers
        // are skipped.
        factor *= 2.0;
        if (!used(k)) continue;
        status = Deconvolve(weight * factor);
        if (status == 0) std::memcpy(results + k * n, output, n * sizeof(double));
    }
    for (int k = 0; status == 0 && k < extra; ++k) {
        if (!used(k)) continue;
        double* d = differences + k * n;
        const double* rk = results + k * n;
        // Halves the difference and centres it on 0.5, which maps differences from -1 to 1 into 0
        // to 1: base 0.7 and result 0.5 give 0.6. The 0.5 is taken off again after the filter.
        for (std::size_t i = 0; i < n; ++i) d[i] = (base[i] - rk[i]) * 0.5 + 0.5;
        status = FilterRingingLayer(d, filtered + k * n, width, height);
        if (status < 0) break;
        double* f = filtered + k * n;
        for (std::size_t i = 0; i < n; ++i) f[i] -= 0.5;
    }
    if (status == 0) {
        // output still holds the last run made, so the correction must start from the saved base.
        std::memcpy(output, base, n * sizeof(double));
        for (int k = 0; k < extra; ++k) {
            if (!used(k)) continue;
            const double wk = layerWeights[k];
            const double* f = filtered + k * n;
            // The filtered layer holds half the difference: if 0.1 remains for base 0.7 and result
            // 0.5, weight 1 gives 0.6, midway, and weight 2 gives 0.5, the smoother result.
            for (std::size_t i = 0; i < n; ++i) output[i] -= wk * f[i];
        }
        // A weight may be any finite number: where its product or the sum passed the doubles'
        // range, the sample is formed again with the wider exponent of long double and kept at
        // the largest finite double of its sign (far beyond any picture's range either way).
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isfinite(output[i])) continue;
            long double sum = base[i];
            for (int k = 0; k < extra; ++k)
                if (used(k)) sum -= static_cast<long double>(layerWeights[k]) * filtered[k * n + i];
            const long double largest = std::numeric_limits<double>::max();
            output[i] = static_cast<double>(std::clamp(sum, -largest, largest));
        }
        if (keepLayers == 1) {
            *baseResult = base;
            *otherResults = results;
            *differenceLayers = differences;
            *ringingLayers = filtered;
            return 0;
        }
    }
    // Reached on failure and also on success without keepLayers; free accepts the null pointers of
    // a failed allocation.
    std::free(base);
    std::free(results);
    std::free(differences);
    std::free(filtered);
    return status;
}

// Accepts the map and ignores it: a run here uses one weight for the whole plane. The 0 means only
// that the call is permitted, as it does for the other setters without a body.
int CImageDeconvolutionEngine::SetSmoothRegionMap(const double*, double) { return 0; }

int CImageDeconvolutionEngine::ComputeSmoothRegionMap(double, int, int, double, int) { return 0; }

int CImageDeconvolutionEngine::SetLocalPriorParameters(double, int, int, double, int) { return 0; }

int CImageDeconvolutionEngine::SetNaturalPriorParameters(double, double, double) { return 0; }

// Callers must expect null: Deconvolve passes no solution array, so no result spectrum is kept.
ComplexSpectrum* CImageDeconvolutionEngine::GetResultSpectrum() { return nullptr; }

int CImageDeconvolutionEngine::SetHighOrderMode(int) { return 0; }

// Resets the continuation settings only; the kernel, the input and the buffers are unaffected.
int CImageDeconvolutionEngine::SetDefaultParameters() {
    ApplyContinuationDefaults(kImageEngineContinuation, this);
    return 0;
}
