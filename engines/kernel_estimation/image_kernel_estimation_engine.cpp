// The kernel estimators: the fit region, the scaled normal equations, the derivative priors and
// the non-negative fit, turned into a kernel of unit sum.
#include "engines/kernel_estimation/image_kernel_estimation_engine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/kernel_estimation/non_negative_l1_fit.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/image_to_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "foundation/malloc_array.h"
#include "kernel_library/filter_bank.h"
#include "platform/console/process_memory.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

// Also returned for a picture with too many values, a kernel whose systems exceed the memory, a
// filter bank that is not built and a patch matrix that fails.
const int kBadArguments = -1;
const int kEmptyRegion = -2;
const int kNoKernel = -3;

// Counted in 64 bits: kernel sides may be any int, and the region check comes first.
struct Margins {
    int64_t x;
    int64_t y;
};

// A kernel side of 15 gives 67.5, rounded up to 68 pixels on each side, so the picture must be
// wider than 136. For the largest int the product is about 9.7e9, beyond 32 bits.
Margins WideMargins(int kW, int kH) {
    return {static_cast<int64_t>(std::ceil(4.5 * kW)), static_cast<int64_t>(std::ceil(4.5 * kH))};
}

// A side of 15 gives 30 pixels, so a picture of 61 is wide enough. The side is widened before the
// multiplication, which keeps the product from overflowing an int.
Margins NarrowMargins(int kW, int kH) { return {2 * int64_t{kW}, 2 * int64_t{kH}}; }

// Has to run before the region check, which writes zeros through kernelOut when the region is
// empty.
bool ArgumentsUsable(const double* blurred, const double* latent, int width, int height, int channels, int kW, int kH,
                     const double* kernelOut) {
    if (blurred && latent && kernelOut && width > 0 && height > 0 && channels > 0 && kW > 0 && kH > 0) return true;
    std::printf("Cannot estimate the kernel: a picture or the kernel is missing or has no size.\n");
    return false;
}

// The estimate's dense systems over n = kW kH coefficients (the normal matrix, the two priors,
// their restrictions to the active coefficients and the solver's three matrices: ten of n x n
// doubles) must fit the machine's memory; refused with a line before any is made.
bool SystemsFitTheMachine(int kW, int kH) {
    // The product is formed in double because kW * kH might not fit an int yet. A 101 x 101 kernel
    // has n = 10201 and needs about 7.8 GiB.
    const double n = static_cast<double>(kW) * kH;
    const double bytes = 10.0 * n * n * sizeof(double);
    const int64_t machine = console::MachineMemoryBytes();
    // The bound on n is what allows the later code to compute kW * kH as an int. A negative memory
    // size counts as unknown and skips the comparison.
    if (n <= INT32_MAX && (machine < 0 || bytes <= static_cast<double>(machine))) return true;
    std::printf("Cannot estimate a %d x %d kernel: its dense systems need %.1f GiB; %.1f GiB of memory is available.\n",
                kW, kH, bytes / 1073741824.0, static_cast<double>(machine) / 1073741824.0);
    return false;
}

// Strictly greater: with a margin of 68, a width of 136 leaves no column and 137 leaves one.
bool RegionUsable(int width, int height, Margins m) {
    if (width > 2 * m.x && height > 2 * m.y) return true;
    std::printf("Cannot estimate the kernel: a %d x %d picture leaves no pixel inside margins of %lld x %lld.\n", width,
                height, static_cast<long long>(m.x), static_cast<long long>(m.y));
    return false;
}

// Ones inside the fit region, zeros outside, one plane per channel.
std::vector<double> RegionMask(int width, int height, int channels, Margins m) {
    // Expects margins that RegionUsable has accepted; otherwise the start of a row's fill would
    // not lie before its end. A width of 200 with a margin of 68 marks columns 68 to 131, 64 in
    // all.
    std::vector<double> mask(static_cast<size_t>(width) * height * channels, 0.0);
    for (int c = 0; c < channels; ++c)
        for (int64_t y = m.y; y < height - m.y; ++y) {
            double* row = mask.data() + (static_cast<size_t>(c) * height + y) * width;
            std::fill(row + m.x, row + width - m.x, 1.0);
        }
    return mask;
}

// The dense derivative priors (filter-bank entries 7 and 18) over a kW x kH kernel.
bool BuildPriors(int kW, int kH, MallocArray<double>* priorX, MallocArray<double>* priorY) {
    // Entry 7 fills priorX and entry 18 priorY. If the second fails, the first is already held by
    // the caller's array and is released there.
    for (auto [entry, prior] : {std::pair<int, MallocArray<double>*>{7, priorX}, {18, priorY}}) {
        const KernelRecord* k = CTWKernelLibManager::Entry(entry);
        if (!k || !k->data) {
            std::printf("Cannot estimate the kernel: the filter bank is not built.\n");
            return false;
        }
        DenseMatrix built{nullptr, 0, 0};
        KernelMatrixParams params{k->data, k->width, k->height, kW, kH, &built, 1, 2};
        if (CTWKernel2Matrix::BuildDense(&params) < 0 || !built.data) return false;
        // Hands the built matrix over to the caller's array, so the local DenseMatrix must not
        // free it.
        prior->reset(built.data);
    }
    return true;
}

// The non-negative fit of the normal equations, turned and normalised into kernelOut.
int SolveForKernel(const double* normal, const double* rhs, int kW, int kH, double priorWeight, double* kernelOut) {
    const int n = kW * kH;
    // Zeroed before anything can fail, so each error return below leaves a zero kernel rather than
    // old contents.
    std::fill(kernelOut, kernelOut + n, 0.0);
    MallocArray<double> priorX, priorY;
    if (!BuildPriors(kW, kH, &priorX, &priorY)) return kBadArguments;
    std::vector<double> x(static_cast<size_t>(n));
    if (SolveNonNegativeL1(normal, rhs, priorX.get(), priorY.get(), n, priorWeight, x.data()) < 0) return kNoKernel;
    double sum = 0.0;
    for (int t = 0; t < n; ++t) sum += x[static_cast<size_t>(t)];
    // Guards the division by the sum. The negated comparison catches a NaN sum, the second test an
    // infinite one.
    if (!(sum > 1e-10) || !std::isfinite(sum)) {
        std::printf("Cannot estimate the kernel: no coefficient of the estimate is positive.\n");
        return kNoKernel;
    }
    // Reversing the whole vector turns the kernel by 180 degrees: in a 3 x 3 kernel index 0 goes
    // to 8, 1 to 7, and the centre 4 stays.
    for (int t = 0; t < n; ++t) kernelOut[n - 1 - t] = x[static_cast<size_t>(t)];
    CTWDenseMatrix::NormalizeToUnitSum(kernelOut, n, kernelOut);
    return 0;
}

// (20000 / (weight S))^2, S the energy of the blurred picture; 0 when it is no usable number.
double DataScale(const double* blurred, size_t count, double weight) {
    // The count is narrowed to int, so the caller has to bound it first, as ScaledNormalEquations
    // does.
    const double energy = CTWDenseMatrix::ComputeVectorMeasure(blurred, static_cast<int>(count), 2);
    // With weight 2 and energy 10000 the ratio and the scale are 1; doubling the energy divides
    // the scale by four. An energy or weight of zero gives no finite scale and is refused, and so
    // is a ratio whose square underflows to 0.
    const double ratio = 20000.0 / (weight * energy);
    const double scale = ratio * ratio;
    if (std::isfinite(scale) && scale > 0.0) return scale;
    std::printf("Cannot estimate the kernel: the data scale is not a number (weight %g, blurred energy %g).\n", weight,
                energy);
    return 0.0;
}

// Steps 1 to 3 of the whole-picture estimators: the scaled normal equations of the fit region.
int ScaledNormalEquations(const double* blurred, const double* latent, int width, int height, int channels, int kW,
                          int kH, double weight, Margins m, std::vector<double>* normal, std::vector<double>* rhs) {
    const size_t count = static_cast<size_t>(width) * height * channels;
    if (count > static_cast<size_t>(INT32_MAX)) {
        std::printf("Cannot estimate the kernel: the picture is too large.\n");
        return kBadArguments;
    }
    const double scale = DataScale(blurred, count, weight);
    // DataScale returns exactly 0 only as its refusal, so the equality test is reliable.
    if (scale == 0.0) return kNoKernel;
    const int n = kW * kH;
    // The normal equations are accumulated, so both arrays have to start at zero.
    normal->assign(static_cast<size_t>(n) * n, 0.0);
    rhs->assign(static_cast<size_t>(n), 0.0);
    std::vector<double> mask = RegionMask(width, height, channels, m);
    ImageStackRef latentRef{latent, width, height, channels}, blurredRef{blurred, width, height, channels},
        maskRef{mask.data(), width, height, channels};
    double* normalData = normal->data();
    double* rhsData = rhs->data();
    // The margins fit an int here because RegionUsable has already shown that twice each is below
    // the picture's side.
    KernelNormalEquationsParams params{
        &latentRef, &blurredRef, &maskRef, &normalData, &rhsData, kW, kH, static_cast<int>(m.x), static_cast<int>(m.y)};
    CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&params);
    // Matrix and right side get the same factor. The plain solution of the system would not move;
    // what changes is the weight of the data against the priors.
    for (double& v : *normal) v *= scale;
    for (double& v : *rhs) v *= scale;
    return 0;
}

// Every estimator's first checks: kBadArguments for unusable arguments; kEmptyRegion, with the
// kernel zeroed, when the fit region inside the margins is empty; 0 otherwise.
int CheckRegion(const double* blurred, const double* latent, int width, int height, int channels, int kW, int kH,
                double* kernelOut, Margins m) {
    if (!ArgumentsUsable(blurred, latent, width, height, channels, kW, kH, kernelOut)) return kBadArguments;
    if (!RegionUsable(width, height, m)) {
        // The count is formed in size_t because the check that bounds kW * kH has not run yet.
        std::fill(kernelOut, kernelOut + static_cast<size_t>(kW) * kH, 0.0);
        return kEmptyRegion;
    }
    // The memory check comes last, and its refusal leaves kernelOut as it was.
    return SystemsFitTheMachine(kW, kH) ? 0 : kBadArguments;
}

// The whole-picture estimators' start: the checks, then the scaled normal equations (the kernel
// zeroed when they fail).
int CheckedNormalEquations(const double* blurred, const double* latent, int width, int height, int channels, int kW,
                           int kH, double* kernelOut, double weight, Margins m, std::vector<double>* normal,
                           std::vector<double>* rhs) {
    if (int refused = CheckRegion(blurred, latent, width, height, channels, kW, kH, kernelOut, m)) return refused;
    const int failed = ScaledNormalEquations(blurred, latent, width, height, channels, kW, kH, weight, m, normal, rhs);
    // CheckRegion has passed by now, so the int product kW * kH cannot overflow.
    if (failed) std::fill(kernelOut, kernelOut + kW * kH, 0.0);
    return failed;
}

// Shared by the two estimators that differ only in their margins: checks and normal equations
// first, then the non-negative fit.
int EstimateWithMargins(const double* blurred, const double* latent, int width, int height, int channels, int kW,
                        int kH, double* kernelOut, double weight, double priorWeight, Margins m) {
    std::vector<double> normal, rhs;
    if (int failed = CheckedNormalEquations(blurred, latent, width, height, channels, kW, kH, kernelOut, weight, m,
                                            &normal, &rhs))
        return failed;
    return SolveForKernel(normal.data(), rhs.data(), kW, kH, priorWeight, kernelOut);
}

// The patch matrix of the fit region of one plane and its observations.
bool FitRegionPatches(const double* blurred, const double* latent, int width, int height, int kW, int kH,
                      std::vector<double>* patches, std::vector<double>* observations, DenseMatrix* matrix) {
    const Margins m = WideMargins(kW, kH);
    std::vector<double> mask = RegionMask(width, height, 1, m);
    // One matrix row per selected pixel and one column per kernel coefficient. A 200 x 200 picture
    // with a 15 x 15 kernel gives 64 x 64 = 4096 rows of 225 values, about 7.4 MB. This size is
    // not part of the estimate in SystemsFitTheMachine.
    const int rows = CTWImage2Matrix::CountSelectedPixels(mask.data(), width, height);
    patches->assign(static_cast<size_t>(rows) * kW * kH, 0.0);
    observations->assign(static_cast<size_t>(rows), 0.0);
    *matrix = DenseMatrix{patches->data(), kW * kH, rows};
    PatchMatrixParams params{blurred, latent, mask.data(),          width, height, kW, kH, 0,
                             2,       1,      observations->data(), matrix};
    // The matrix points into the caller's patches vector, so that vector must outlive it and must
    // not be resized while the matrix is in use.
    return CTWImage2Matrix::BuildPatchMatrix(&params) == 0;
}

// The patch estimators' start: the checks on one channel with wide margins, then the patches of
// the fit region.
int CheckedRegionPatches(const double* blurred, const double* latent, int width, int height, int kW, int kH,
                         double* kernelOut, std::vector<double>* patches, std::vector<double>* observations,
                         DenseMatrix* m) {
    if (int refused = CheckRegion(blurred, latent, width, height, 1, kW, kH, kernelOut, WideMargins(kW, kH)))
        return refused;
    // A failed patch build is reported as kBadArguments and does not zero kernelOut, unlike an
    // empty region.
    return FitRegionPatches(blurred, latent, width, height, kW, kH, patches, observations, m) ? 0 : kBadArguments;
}

int MultiScaleLevels(int n) {
    // Halving both sides quarters the coefficient count, hence the factor 2 on log 0.5. n = 100
    // gives 2 levels, 225 gives 3 and 1600 gives 4; below 100 the first term is zero or negative
    // and the result is held at 1 or more.
    const int levels = static_cast<int>(std::ceil(std::log(100.0 / n) / (2.0 * std::log(0.5)))) + 2;
    return levels > 1 ? levels : 1;
}

// The turned, unit-sum kernel of the coarse-to-fine estimator; a zero estimate is refused.
int FinishMultiScale(int solved, double* kernelOut, int n) {
    // A negative solver status is passed on before kernelOut is read.
    if (solved < 0) return solved;
    double sum = 0.0;
    for (int t = 0; t < n; ++t) sum += kernelOut[t];
    if (!(sum > 1e-10) || !std::isfinite(sum)) {
        std::printf("Cannot estimate the kernel: no coefficient of the estimate is positive.\n");
        std::fill(kernelOut, kernelOut + n, 0.0);
        return kNoKernel;
    }
    // Scales in place and leaves the order of the coefficients as the solver wrote it; the
    // reversal done in SolveForKernel has no counterpart here.
    CTWDenseMatrix::NormalizeToUnitSum(kernelOut, n, kernelOut);
    return 0;
}

}  // namespace

// The unnamed pointer takes the place of the initial kernel of the multi-scale estimators and is
// ignored, as this fit needs no starting kernel.
int CImageKernelEstimationEngine::EstimateBlurKernel(const double* blurred, const double* latent, int width, int height,
                                                     int channels, const double*, int kW, int kH, double* kernelOut,
                                                     double weight, double priorWeight) {
    return EstimateWithMargins(blurred, latent, width, height, channels, kW, kH, kernelOut, weight, priorWeight,
                               WideMargins(kW, kH));
}

// The narrower margins let more pixels into the fit and accept smaller pictures: for a 15 x 15
// kernel a side of 61 is enough, where the wide margins ask for 137.
int CImageKernelEstimationEngine::EstimateBlurKernelNarrowBorder(const double* blurred, const double* latent, int width,
                                                                 int height, int channels, const double*, int kW,
                                                                 int kH, double* kernelOut, double weight,
                                                                 double priorWeight) {
    return EstimateWithMargins(blurred, latent, width, height, channels, kW, kH, kernelOut, weight, priorWeight,
                               NarrowMargins(kW, kH));
}

// Reads only the first plane; the channel count is ignored. No data scale is applied here, so
// priorWeight acts against unscaled equations and the same value does not balance as it does in
// EstimateBlurKernel.
int CImageKernelEstimationEngine::EstimateBlurKernelFromPatches(const double* blurred, const double* latent, int width,
                                                                int height, int, const double*, int kW, int kH,
                                                                double* kernelOut, double priorWeight) {
    std::vector<double> patches, observations;
    DenseMatrix m{};
    if (int failed =
            CheckedRegionPatches(blurred, latent, width, height, kW, kH, kernelOut, &patches, &observations, &m))
        return failed;
    const int n = kW * kH;
    std::vector<double> normal(static_cast<size_t>(n) * n), rhs(static_cast<size_t>(n));
    DenseMatrix normalMatrix{normal.data(), n, n};
    // Forms M^T M by passing the patch matrix as both factors, the first one transposed; the
    // product below gives M^T times the observations. Together they are the system SolveForKernel
    // expects.
    DenseMatMulOp product{&m, &m, &normalMatrix, MatrixOpTransposed, MatrixOpAsStored};
    CTWDenseMatrix::MultiplyMatrix(&product);
    DenseMatVecOp right{&m, MatrixOpTransposed, observations.data(), rhs.data()};
    CTWDenseMatrix::MultiplyVector(&right);
    return SolveForKernel(normal.data(), rhs.data(), kW, kH, priorWeight, kernelOut);
}

// Gives the solver the patch matrix and the observations themselves instead of normal equations,
// so the system has one row per pixel of the fit region. Only the first plane is used.
int CImageKernelEstimationEngine::EstimateBlurKernelMultiScale(const double* blurred, const double* latent, int width,
                                                               int height, int, const double* initialKernel, int kW,
                                                               int kH, double* kernelOut, double weight,
                                                               double priorWeight) {
    std::vector<double> patches, observations;
    DenseMatrix m{};
    if (int failed =
            CheckedRegionPatches(blurred, latent, width, height, kW, kH, kernelOut, &patches, &observations, &m))
        return failed;
    // The observations as a single column with as many rows as the patch matrix.
    DenseMatrix y{observations.data(), 1, m.rows};
    const int n = kW * kH;
    const int solved = CRidededEroro_01::EstimateKernelMultiScale(&m, &y, 0, kW, kH, kernelOut, initialKernel,
                                                                  MultiScaleLevels(n), 100, 0.5, weight, priorWeight);
    return FinishMultiScale(solved, kernelOut, n);
}

// Uses all channels by giving the solver the summed n x n normal equations in place of the patch
// matrix. The weight enters twice, first in the data scale and then as the solver's own argument,
// so changing it affects both.
int CImageKernelEstimationEngine::EstimateBlurKernelMultiScaleAllChannels(const double* blurred, const double* latent,
                                                                          int width, int height, int channels,
                                                                          const double* initialKernel, int kW, int kH,
                                                                          double* kernelOut, double weight,
                                                                          double priorWeight) {
    std::vector<double> normal, rhs;
    if (int failed = CheckedNormalEquations(blurred, latent, width, height, channels, kW, kH, kernelOut, weight,
                                            WideMargins(kW, kH), &normal, &rhs))
        return failed;
    const int n = kW * kH;
    DenseMatrix a{normal.data(), n, n}, b{rhs.data(), 1, n};
    const int solved = CRidededEroro_01::EstimateKernelMultiScale(&a, &b, 0, kW, kH, kernelOut, initialKernel,
                                                                  MultiScaleLevels(n), 100, 0.5, weight, priorWeight);
    // The solver's status is judged here, not before, so a negative one comes back unchanged and a
    // zero estimate becomes kNoKernel.
    return FinishMultiScale(solved, kernelOut, n);
}
