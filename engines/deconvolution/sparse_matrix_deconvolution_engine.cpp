#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/aliased_output.h"
#include "foundation/continuation_schedule.h"
#include "foundation/image_differences.h"
#include "foundation/soft_shrinkage.h"
#include "foundation/sparse_linear_system_solver.h"
#include "foundation/sparse_row_accumulator.h"
#include "platform/console/process_memory.h"

namespace {

const int kCgStepsPerSolve = 70;
const ContinuationDefaults kSparseEngineContinuation = {50, 0.0005, 4096.0, 1.0, 2.0};

// Pixels per block of the solver's passes. The block depends on the matrix only, never on the
// thread count, so the blocks (and every sum formed over them) are the same on any thread count.
// Small pictures get blocks down to kMinBlock, so that there are about kBlocksWanted blocks for
// the threads to share evenly; a block grows (up to kMaxBlock, keeping at least kBlocksLeast
// blocks) where the rows of a wide picture reach so many columns that the row-block products'
// buffer would not fit.
constexpr int kMinBlock = 1024, kDefaultBlock = 4096, kMaxBlock = 16384, kBlocksWanted = 64, kBlocksLeast = 8;

// (Bx Dx v + By Dy v) at pixel i = (x, y): the forward differences followed by the backward
// ones, with the borders of those operations (summed in the same order as composing them).
inline double DifferenceLaplacianAt(const double* v, int i, int x, int y, int width, int height) {
    const auto dx = [&](int k, int px) { return px + 1 < width ? v[k + 1] - v[k] : 0.0; };
    const auto dy = [&](int k, int py) { return py + 1 < height ? v[k + width] - v[k] : 0.0; };
    const double bxdx = x > 0 ? dx(i - 1, x - 1) - dx(i, x) : 0.0;
    const double bydy = y > 0 ? dy(i - width, y - 1) - dy(i, y) : 0.0;
    return bxdx + bydy;
}

// (Bx wx + By wy) at pixel i = (x, y).
inline double BackwardDifferencesAt(const double* wx, const double* wy, int i, int x, int y, int width) {
    const double bx = x > 0 ? wx[i - 1] - wx[i] : 0.0;
    const double by = y > 0 ? wy[i - width] - wy[i] : 0.0;
    return bx + by;
}

// Calls f(i, x, y) for the pixels of block b (of `block` pixels) of a width-wide plane of n pixels.
template <class F>
inline void ForBlockPixels(int b, int block, int n, int width, F f) {
    const int begin = b * block, end = begin + block < n ? begin + block : n;
    int x = begin % width, y = begin / width;
    for (int i = begin; i < end; ++i) {
        f(i, x, y);
        if (++x == width) {
            x = 0;
            ++y;
        }
    }
}

// Sum of count partial sums in their fixed order.
inline double SumInOrder(const double* partials, int count) {
    double sum = 0.0;
    for (int b = 0; b < count; ++b) sum += partials[b];
    return sum;
}

bool ValidMatrix(const CsrMatrix* m, int order) {
    return m && m->rows == order && m->cols == order && CheckCsrMatrix(m);
}

}  // namespace

int BuildBlurMatrixFromKernelGrid(int width, int height, int kernelWidth, int kernelHeight, const double* kernels,
                                  CsrMatrix* out) {
    if (!kernels || !out) return -1;
    const size_t taps = static_cast<size_t>(kernelWidth > 0 ? kernelWidth : 0) * (kernelHeight > 0 ? kernelHeight : 0);
    return BuildPerPixelBlurMatrix(
        width, height, kernelWidth, kernelHeight,
        [&](int x, int y) { return kernels + (static_cast<size_t>(y) * width + x) * taps; }, out);
}

CDeconvolutionEngine_Simple_GeneralSparseMatrix::CDeconvolutionEngine_Simple_GeneralSparseMatrix()
    : input(nullptr), width(0), height(0), matrix(nullptr), output(nullptr), betaMax(0.0) {
    ApplyContinuationDefaults(kSparseEngineContinuation, this);
}

CDeconvolutionEngine_Simple_GeneralSparseMatrix::~CDeconvolutionEngine_Simple_GeneralSparseMatrix() {
    ReleaseBuffers();
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::Initialize(const double* data, int w, int h) {
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h >= INT32_MAX) return -1;
    ReleaseBuffers();
    width = w;
    height = h;
    const size_t n = static_cast<size_t>(w) * h;
    input = static_cast<double*>(std::malloc(sizeof(double) * n));
    output = static_cast<double*>(std::calloc(n, sizeof(double)));
    matrix = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    if (!input || !output || !matrix) {
        ReleaseBuffers();
        width = height = 0;
        return kMemoryRanOut;
    }
    if (data) std::memcpy(input, data, sizeof(double) * n);
    else std::memset(input, 0, sizeof(double) * n);
    MatrixChanged();
    return SetDefaultParameters();
}

double CDeconvolutionEngine_Simple_GeneralSparseMatrix::WorkingBytes(int w, int h) {
    // Input and output, Deconvolve's four planes, the solver's eight (K^T b among them) and the
    // row blocks' slices, which Build keeps within four planes.
    constexpr double kPlanes = 2 + 4 + 8 + sparse_kernels::RowBlockedCsr::kDefaultMaxBufferFactor;
    return kPlanes * sizeof(double) * static_cast<double>(w) * static_cast<double>(h);
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::PrepareProducts() {
    if (!MatrixUsable()) return -1;
    try {
        return PrepareTranspose(true) ? 0 : kMemoryRanOut;
    } catch (const std::bad_alloc&) {
        blocks_.clear();
        transposed_.clear();
        return kMemoryRanOut;
    }
}

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::MatrixChanged() {
    matrixValid_ = ValidMatrix(matrix, width * height);
    transposeReady_ = false;
    blocks_.clear();
    transposed_.clear();
    ktbOfInput_ = false;
}

bool CDeconvolutionEngine_Simple_GeneralSparseMatrix::MatrixUsable() const { return matrixValid_ && input && output; }

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SetBlurMatrix(CsrMatrix* m) {
    CTWSparseLinearSystemSolver::FreeMatrix(&matrix);
    matrix = m;
    MatrixChanged();
    return matrixValid_ ? 0 : -1;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::CopyBlurMatrix(const CsrMatrix* m) {
    CTWSparseLinearSystemSolver::FreeMatrix(&matrix);
    matrix = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    if (m) CTWSparseLinearSystemSolver::CopyMatrix(matrix, m);
    MatrixChanged();
    return matrixValid_ ? 0 : -1;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::ExchangeBlurMatrix(CsrMatrix* m, CsrMatrix** previous) {
    if (!previous) return -1;
    *previous = matrix;
    matrix = m;
    MatrixChanged();
    return matrixValid_ ? 0 : -1;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SetBlurMatrixFromKernelGrid(int w, int h, int kernelWidth,
                                                                                 int kernelHeight,
                                                                                 const double* kernels) {
    CTWSparseLinearSystemSolver::FreeMatrix(&matrix);
    matrix = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    const int result = BuildBlurMatrixFromKernelGrid(w, h, kernelWidth, kernelHeight, kernels, matrix);
    MatrixChanged();
    return result;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::ReleaseBuffers() {
    std::free(input);
    std::free(output);
    input = nullptr;
    output = nullptr;
    CTWSparseLinearSystemSolver::FreeMatrix(&matrix);
    MatrixChanged();
    return 0;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SetDefaultParameters() {
    ApplyContinuationDefaults(kSparseEngineContinuation, this);
    return 0;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SetInput(const double* plane) {
    if (plane && input) std::memcpy(input, plane, sizeof(double) * static_cast<size_t>(width) * height);
    ktbOfInput_ = false;
    return 0;
}

double* CDeconvolutionEngine_Simple_GeneralSparseMatrix::GetResult() { return output; }

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::Product(const double* in, double* out) const {
    sparse_kernels::MultiplyRows(matrix->rows, matrix->values, matrix->columns, matrix->rowIndex, in, out);
}

bool CDeconvolutionEngine_Simple_GeneralSparseMatrix::PrepareTranspose(bool checkMemory) {
    if (transposeReady_) return true;
    const int n = matrix->rows;
    int smallest = kDefaultBlock;
    while (smallest > kMinBlock && static_cast<int64_t>(smallest) * kBlocksWanted > n) smallest /= 2;
    block_ = smallest;
    bool banded = false;
    for (int block = smallest;
         !banded && block <= kMaxBlock && (block == smallest || static_cast<int64_t>(block) * kBlocksLeast <= n);
         block *= 2) {
        banded = blocks_.Build(matrix->rows, matrix->cols, matrix->values, matrix->columns, matrix->rowIndex, block);
        if (banded) block_ = block;
    }
    if (!banded) {
        // Its values and columns, its row starts and the counting sort's next positions.
        const double copyBytes = (sizeof(double) + sizeof(int)) * static_cast<double>(matrix->nnz) +
                                 2.0 * sizeof(int) * (static_cast<double>(matrix->cols) + 1);
        if (checkMemory && !console::FitsTheMachine(copyBytes)) return false;
        transposed_.Build(matrix->rows, matrix->cols, matrix->nnz, matrix->values, matrix->columns, matrix->rowIndex);
    }
    transposeReady_ = true;
    return true;
}

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::TransposedProduct(const double* in, double* out) {
    PrepareTranspose(false);
    if (!blocks_.empty()) blocks_.MultiplyTransposed(in, out);
    else transposed_.Multiply(in, out);
}

const double* CDeconvolutionEngine_Simple_GeneralSparseMatrix::TransposedData(const double* b) {
    ktb_.resize(static_cast<size_t>(width) * height);
    if (b == input && ktbOfInput_) return ktb_.data();
    TransposedProduct(b, ktb_.data());
    ktbOfInput_ = b == input;
    return ktb_.data();
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::Reconvolve(const double* in, double* out) {
    if (!matrixValid_ || !in || !out) return -1;
    ComputeIntoOutput(out, in, static_cast<size_t>(width) * height, [&](double* y) { Product(in, y); });
    return 0;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCg(const double* b, const CsrMatrix* K,
                                                                        const double* wx, const double* wy, double r,
                                                                        int maxIter, const double* x0, double* x) {
    if (!MatrixUsable() || K != matrix || !b || !wx || !wy || !x) return -1;
    const int n = width * height, w = width, h = height;
    const double* ktb = TransposedData(b);  // also prepares the transpose route and the block size
    const int block = block_;
    const int blocks = (n + block - 1) / block;
    for (std::vector<double>* plane : {&kx_, &lap_, &c_, &g_, &d_, &kd_, &gNew_}) plane->resize(n);
    partials_.resize(4 * static_cast<size_t>(blocks));
    const bool banded = !blocks_.empty();
    double *kx = kx_.data(), *lap = lap_.data(), *c = c_.data(), *d = d_.data(), *kd = kd_.data();
    double *gdPart = partials_.data(), *kkPart = gdPart + blocks, *curvePart = kkPart + blocks;
    double* ggPart = curvePart + blocks;
    const double* start = x0 ? x0 : b;
    const bool stopAtBend = stopAtNonPositiveCurvature;
    const CsrMatrix& A = *matrix;
    const sparse_kernels::TransposedCsr& At = transposed_;

#pragma omp parallel if (A.nnz > (1 << 16))
    {
        double *g = g_.data(), *gNew = gNew_.data();
        // K^T K v into out (with the Laplacian of v into lap), in two passes over the blocks.
        const auto normalProduct = [&](const double* v, double* out) {
#pragma omp for schedule(dynamic, 1)
            for (int blk = 0; blk < blocks; ++blk) {
                if (banded) blocks_.AccumulateNormal(blk, v, nullptr);
                else
                    sparse_kernels::MultiplyRowRange(blk * block, std::min(n, (blk + 1) * block), A.values, A.columns,
                                                     A.rowIndex, v, kx);
                ForBlockPixels(blk, block, n, w,
                               [&](int i, int px, int py) { lap[i] = DifferenceLaplacianAt(v, i, px, py, w, h); });
            }
#pragma omp for schedule(dynamic, 1)
            for (int blk = 0; blk < blocks; ++blk) {
                if (banded) blocks_.Gather(blk, out);
                else
                    sparse_kernels::MultiplyRowRange(blk * block, std::min(n, (blk + 1) * block), At.values.data(),
                                                     At.columns.data(), At.rowIndex.data(), kx, out);
                // The gradient 2 K^T K v - 2 K^T b + r (2 (Bx Dx v + By Dy v) - 2 c) and its norm.
                double gg = 0.0;
                ForBlockPixels(blk, block, n, w, [&](int i, int, int) {
                    const double gi = 2.0 * out[i] - 2.0 * ktb[i] + r * (2.0 * lap[i] - 2.0 * c[i]);
                    out[i] = gi;
                    gg += gi * gi;
                });
                ggPart[blk] = gg;
            }
        };

#pragma omp for schedule(dynamic, 1)
        for (int blk = 0; blk < blocks; ++blk)
            ForBlockPixels(blk, block, n, w, [&](int i, int px, int py) {
                c[i] = BackwardDifferencesAt(wx, wy, i, px, py, w);
                if (start != x) x[i] = start[i];
            });
        normalProduct(x, g);
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) d[i] = -g[i];
        double gg = SumInOrder(ggPart, blocks);

        for (int k = 0; k < maxIter; ++k) {
            if (std::sqrt(gg) < 1e-8) break;
                // K d, g.d, |K d|^2 and d.(Bx Dx d + By Dy d) in one pass.
#pragma omp for schedule(dynamic, 1)
            for (int blk = 0; blk < blocks; ++blk) {
                const int begin = blk * block, end = std::min(n, begin + block);
                sparse_kernels::MultiplyRowRange(begin, end, A.values, A.columns, A.rowIndex, d, kd);
                double gd = 0.0, kk = 0.0, bend = 0.0;
                ForBlockPixels(blk, block, n, w, [&](int i, int px, int py) {
                    gd += g[i] * d[i];
                    kk += kd[i] * kd[i];
                    bend += d[i] * DifferenceLaplacianAt(d, i, px, py, w, h);
                });
                gdPart[blk] = gd;
                kkPart[blk] = kk;
                curvePart[blk] = bend;
            }
            // n = d.(Bx Dx d + By Dy d) stands for |Dx d|^2 + |Dy d|^2, but Bx and By drop the first
            // column and row, so n can turn negative; the step then overshoots (or goes uphill)
            // and the estimate runs away. Such a step, or one without positive curvature, is not
            // taken: the solve stops at the current estimate.
            const double bend = SumInOrder(curvePart, blocks);
            const double denominator = SumInOrder(kkPart, blocks) + r * bend;
            if (stopAtBend && (bend < 0.0 || !(denominator > 0.0))) break;
            const double alpha = -SumInOrder(gdPart, blocks) / (2.0 * denominator);
#pragma omp for schedule(dynamic, 1)
            for (int blk = 0; blk < blocks; ++blk) {
                const int begin = blk * block, end = std::min(n, begin + block);
                for (int i = begin; i < end; ++i) {
                    const double v = x[i] + alpha * d[i];
                    x[i] = v > 0.0 ? v : 0.0;  // also turns a NaN into 0
                }
            }
            normalProduct(x, gNew);
            const double ggNew = SumInOrder(ggPart, blocks);
            const double beta = ggNew / gg;
            gg = ggNew;
#pragma omp for schedule(dynamic, 1)
            for (int blk = 0; blk < blocks; ++blk) {
                const int begin = blk * block, end = std::min(n, begin + block);
                for (int i = begin; i < end; ++i) d[i] = beta * d[i] - gNew[i];
            }
            std::swap(g, gNew);
        }
    }
    return 0;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::Deconvolve(double weight) {
    if (!MatrixUsable()) return -1;
    if (!(beta0 > 0.0)) return -2;  // the continuation would never reach betaMax
    if (const int prepared = PrepareProducts()) return prepared;
    try {
        const size_t n = static_cast<size_t>(width) * height;
        const ContinuationSchedule schedule = ContinuationSchedule::FromWeight(weight, betaMaxCap);
        betaMax = schedule.betaMax;
        const unsigned passes = static_cast<unsigned>(iterations / 2) / 3u;

        std::vector<double> x(input, input + n), xPrevious(n), wx(n), wy(n);
        for (double beta = beta0; beta <= betaMax; beta *= betaFactor) {
            const double threshold = 1.0 / beta;
            const double r = schedule.Coupling(beta);
            const double stopLevel = schedule.StageTolerance(beta, tolerance);
            for (unsigned pass = 0; pass < passes; ++pass) {
                ComputeForwardDiffX(x.data(), wx.data(), width, height);
                ComputeForwardDiffY(x.data(), wy.data(), width, height);
                SoftShrink(wx.data(), n, threshold);
                SoftShrink(wy.data(), n, threshold);
                xPrevious = x;
                SolveTvQuadraticCg(input, matrix, wx.data(), wy.data(), r, kCgStepsPerSolve, xPrevious.data(),
                                   x.data());
                if (RelativeChange(x.data(), xPrevious.data(), n) < stopLevel) break;
            }
            if (!(betaFactor > 1.0)) break;  // a factor of 1 or less would never end the continuation
        }
        std::memcpy(output, x.data(), sizeof(double) * n);
    } catch (const std::bad_alloc&) {
        return kMemoryRanOut;
    }
    return 0;
}
