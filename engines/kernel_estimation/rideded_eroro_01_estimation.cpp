// Per-location kernel estimation of the kernel grid: coarse-to-fine non-negative L1 fits over
// samples of latent neighbourhoods and blurred values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engines/kernel_estimation/non_negative_l1_fit.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/kernel_to_matrix.h"
#include "foundation/my_image_pyramid_toolkit.h"
#include "kernel_library/filter_bank.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

// Fits one kernel from rows of neighbourhood samples and their observed values, going from a small
// kernel up to the full size. EstimateKernelMultiScale builds the priors of each level up front,
// then per level reduces the samples, calls SolveKernelLevel and turns near-zero results into the
// mask of the next level. SolveKernelLevel drops the masked values, forms the normal equations and
// passes them to SolveNonNegativeKernel to be scaled and solved. Samples, masks and priors share
// one index order, the solve order, while resulting kernels run in reverse, so code that crosses
// between the two must flip indices.
const int kDerivativeX = 7;  // [0 1 -1] along x
const int kDerivativeY = 18;

// The masks built below hold 0.0 or 1.0; a value within 1e-10 of 1 keeps that kernel value at zero
// and out of the solve.
bool IsFixed(double maskValue) { return std::fabs(maskValue - 1.0) < 1e-10; }

// The dense derivative prior of a kW x kH kernel from a filter-bank entry; false, with a message,
// without the bank or when the matrix cannot be built (the builder says why).
bool BuildPrior(int entry, int kW, int kH, std::vector<double>* data, DenseMatrix* prior) {
    const KernelRecord* k = CTWKernelLibManager::Entry(entry);
    if (!k || !k->data) {
        std::printf("Cannot estimate the kernel: the filter bank is not built.\n");
        return false;
    }
    // The prior pairs each kernel value with every other, so it grows with the square of the
    // kernel's area: 5 x 5 gives n = 25 and 625 entries.
    const size_t n = static_cast<size_t>(kW) * static_cast<size_t>(kH);
    data->assign(n * n, 0.0);
    DenseMatrix built{nullptr, 0, 0};
    KernelMatrixParams params{k->data, k->width, k->height, kW, kH, &built, 1, 2};
    if (CTWKernel2Matrix::BuildDense(&params) < 0 || !built.data) return false;
    // After this copy the builder's allocation is freed and prior merely borrows the buffer of
    // data, so it dangles once that vector is resized or destroyed.
    std::memcpy(data->data(), built.data, n * n * sizeof(double));
    std::free(built.data);
    *prior = DenseMatrix{data->data(), static_cast<int>(n), static_cast<int>(n)};
    return true;
}

// Area-weighted box reduction of one kW x kH block to w x h.
void ReduceBlock(const double* src, int kW, int kH, double* dst, int w, int h) {
    if (w == kW && h == kH) {
        std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(w) * static_cast<size_t>(h));
        return;
    }
    ResampleParams params{};
    params.src = src;
    params.srcWidth = kW;
    params.srcHeight = kH;
    params.dst = dst;
    params.dstWidth = w;
    params.dstHeight = h;
    CMyImagePyramidToolkit::DownsampleBox(&params);
}

}  // namespace

// Returns the m solved values in reverse order. Both normal and rhs are scaled in place, so a
// caller that needs them unscaled must keep a copy. Missing input gives -1; samples without usable
// signal or a failed fit give -3.
int CRidededEroro_01::SolveNonNegativeKernel(DenseMatrix* normal, DenseMatrix* rhs, double* out, const double*,
                                             const DenseMatrix* priorX, const DenseMatrix* priorY, double w1,
                                             double w2) {
    if (!normal || !rhs || !normal->data || !rhs->data || !out || !priorX || !priorY) return -1;
    const int m = normal->cols;
    std::fill(out, out + m, 0.0);
    if (m == 0) return 0;
    const double energy = CTWDenseMatrix::ComputeVectorMeasure(rhs->data, rhs->rows * rhs->cols, 2);
    // One factor multiplies both sides of the normal equations, so their own solution stays put
    // and only the weight of the data against the priors changes. With w1 = 2e-6 the numerator is
    // 1e10; an energy of 1e8 then gives ratio 100 and scale 1e4.
    const double ratio = (2e4 / w1) / energy;
    const double scale = ratio * ratio;
    // Zero energy makes the ratio infinite and a huge one can underflow its square to 0; both end
    // here, with out already zeroed.
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        std::printf("Cannot estimate the kernel: the samples hold no signal (energy %g, weight %g).\n", energy, w1);
        return -3;
    }
    const size_t count = static_cast<size_t>(m) * static_cast<size_t>(m);
    for (size_t i = 0; i < count; ++i) normal->data[i] *= scale;
    for (int i = 0; i < m; ++i) rhs->data[i] *= scale;
    std::vector<double> x(static_cast<size_t>(m));
    if (SolveNonNegativeL1(normal->data, rhs->data, priorX->data, priorY->data, m, w2, x.data()) < 0) return -3;
    for (int k = 0; k < m; ++k) out[m - 1 - k] = x[static_cast<size_t>(k)];
    return 0;
}

// Solves one level over the values that fixedMask leaves free, or over all n when it is null. The
// result in out covers all n values in reverse of solve order, with zeros at the fixed ones.
int CRidededEroro_01::SolveKernelLevel(const DenseMatrix* patches, const DenseMatrix* observed, int kW, int kH,
                                       double* out, const double* initial, const double* fixedMask,
                                       const DenseMatrix* priorX, const DenseMatrix* priorY, double w1, double w2) {
    if (!patches || !observed || !patches->data || !observed->data) return -1;
    const int n = kW * kH;
    std::vector<int> free;
    for (int e = 0; e < n; ++e)
        if (!fixedMask || !IsFixed(fixedMask[e])) free.push_back(e);
    const int m = static_cast<int>(free.size());
    const int rows = patches->rows;

    // Removing the fixed columns before the products shrinks the system: with 10 of 25 values
    // fixed, the normal matrix has 225 entries instead of 625.
    std::vector<double> reduced(static_cast<size_t>(rows) * static_cast<size_t>(m));
    for (int r = 0; r < rows; ++r) {
        const double* row = patches->data + static_cast<size_t>(r) * patches->cols;
        double* target = reduced.data() + static_cast<size_t>(r) * m;
        for (int j = 0; j < m; ++j) target[j] = row[free[static_cast<size_t>(j)]];
    }
    DenseMatrix reducedMatrix{reduced.data(), m, rows};
    std::vector<double> normal(static_cast<size_t>(m) * static_cast<size_t>(m)), rhs(static_cast<size_t>(m));
    DenseMatrix normalMatrix{normal.data(), m, m}, rhsMatrix{rhs.data(), 1, m};
    CTWDenseMatrix::ComputeNormalMatrix(&reducedMatrix, &normalMatrix);
    DenseMatVecOp product{&reducedMatrix, MatrixOpTransposed, observed->data, rhs.data()};
    CTWDenseMatrix::MultiplyVector(&product);

    std::vector<double> rx(normal.size()), ry(normal.size()), init(static_cast<size_t>(m), 0.0);
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < m; ++b) {
            // Both indices go through free, so entry (a, b) here couples the same two kernel
            // values as entry (a, b) of the normal matrix.
            const size_t from = static_cast<size_t>(free[static_cast<size_t>(a)]) * n + free[static_cast<size_t>(b)];
            rx[static_cast<size_t>(a) * m + b] = priorX->data[from];
            ry[static_cast<size_t>(a) * m + b] = priorY->data[from];
        }
        if (initial) init[static_cast<size_t>(a)] = initial[free[static_cast<size_t>(a)]];
    }
    DenseMatrix rxMatrix{rx.data(), m, m}, ryMatrix{ry.data(), m, m};
    std::vector<double> y(static_cast<size_t>(m));
    std::fill(out, out + n, 0.0);
    const int solved =
        SolveNonNegativeKernel(&normalMatrix, &rhsMatrix, y.data(), init.data(), &rxMatrix, &ryMatrix, w1, w2);
    if (solved < 0) return solved;
    size_t next = 0;
    // Output position t belongs to mask position n - 1 - t. With n = 4 and value 1 fixed, free is
    // {0, 2, 3}; solutions a, b, c arrive in y as c, b, a, and the walk writes c, b, 0, a.
    for (int t = 0; t < n; ++t)
        if (!fixedMask || !IsFixed(fixedMask[n - 1 - t])) out[t] = y[next++];
    return 0;
}

// Bad arguments or a prior that cannot be built return -1 before outKernel is touched; a level
// that fails later zeroes it and passes its code on. The in-memory scan stops on -1 but accepts -3
// as a zero kernel, so the two codes must stay distinct.
int CRidededEroro_01::EstimateKernelMultiScale(const DenseMatrix* patches, const DenseMatrix* observed, int, int kW,
                                               int kH, double* outKernel, const double* initialKernel, int levels, int,
                                               double levelRatio, double dataWeight, double priorWeight) {
    // The negated comparison also refuses a NaN ratio, which a plain levelRatio <= 0.0 would let
    // through.
    if (!patches || !observed || !patches->data || !observed->data || !outKernel || kW < 1 || kH < 1 ||
        patches->cols != kW * kH || observed->rows != patches->rows || levels < 1 || !(levelRatio > 0.0) ||
        levelRatio > 1.0) {
        std::printf("Cannot estimate the kernel: bad samples or level settings.\n");
        return -1;
    }
    struct Level {
        int w, h;
        std::vector<double> priorXData, priorYData;
        DenseMatrix priorX, priorY;
    };
    // Sized once and not grown afterwards, because each level's priorX and priorY point into that
    // level's own vectors.
    std::vector<Level> sizes(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        Level& level = sizes[static_cast<size_t>(i)];
        LevelKernelSize(kW, kH, levels, i, levelRatio, &level.w, &level.h);
        if (!BuildPrior(kDerivativeX, level.w, level.h, &level.priorXData, &level.priorX) ||
            !BuildPrior(kDerivativeY, level.w, level.h, &level.priorYData, &level.priorY))
            return -1;
    }

    const int rows = patches->rows;
    std::vector<double> mask(static_cast<size_t>(sizes[0].w) * sizes[0].h, 0.0);
    std::vector<double> observations(observed->data, observed->data + rows);
    DenseMatrix observedCopy{observations.data(), 1, rows};
    for (int i = 0; i < levels; ++i) {
        const Level& level = sizes[static_cast<size_t>(i)];
        const int n = level.w * level.h;
        const bool finest = i == levels - 1;
        std::vector<double> levelPatches, levelInitial, levelOut;
        // The finest level reads the caller's samples directly and writes straight to outKernel;
        // coarser levels switch to local buffers below.
        DenseMatrix levelMatrix = *patches;
        const double* initial = initialKernel;
        double* out = outKernel;
        if (!finest) {
            levelPatches.resize(static_cast<size_t>(rows) * n);
            for (int r = 0; r < rows; ++r)
                ReduceBlock(patches->data + static_cast<size_t>(r) * patches->cols, kW, kH,
                            levelPatches.data() + static_cast<size_t>(r) * n, level.w, level.h);
            levelMatrix = DenseMatrix{levelPatches.data(), n, rows};
            if (initialKernel) {
                levelInitial.resize(static_cast<size_t>(n));
                ReduceBlock(initialKernel, kW, kH, levelInitial.data(), level.w, level.h);
                double sum = 0.0;
                for (double v : levelInitial) sum += v;
                if (std::fabs(sum) > 1e-10)
                    for (double& v : levelInitial) v /= sum;
                initial = levelInitial.data();
            }
            levelOut.assign(static_cast<size_t>(n), 0.0);
            out = levelOut.data();
        }
        observations.assign(observed->data, observed->data + rows);
        const int solved = SolveKernelLevel(&levelMatrix, &observedCopy, level.w, level.h, out, initial, mask.data(),
                                            &level.priorX, &level.priorY, dataWeight, priorWeight);
        if (solved < 0) {
            std::fill(outKernel, outKernel + kW * kH, 0.0);
            return solved;
        }
        if (finest) break;

        const Level& next = sizes[static_cast<size_t>(i + 1)];
        const int nextN = next.w * next.h;
        std::vector<double> upsampled(static_cast<size_t>(nextN));
        ResampleParams params{};
        params.src = out;
        params.srcWidth = level.w;
        params.srcHeight = level.h;
        params.dst = upsampled.data();
        params.dstWidth = next.w;
        params.dstHeight = next.h;
        CMyImagePyramidToolkit::ResizeBilinear(&params);
        mask.assign(static_cast<size_t>(nextN), 0.0);
        // The result is in output order and the mask in solve order, hence the mirrored index: for
        // a 5 x 5 next level, upsampled[0] decides mask[24]. A value fixed at one level can become
        // free at the next when the bilinear enlargement spreads a neighbour into it.
        for (int t = 0; t < nextN; ++t) mask[static_cast<size_t>(nextN - 1 - t)] = upsampled[t] < 1e-10 ? 1.0 : 0.0;
    }
    return 0;
}
