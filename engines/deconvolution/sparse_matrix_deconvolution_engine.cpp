#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/aliased_output.h"
#include "foundation/continuation_schedule.h"
#include "foundation/image_differences.h"
#include "foundation/soft_shrinkage.h"
#include "foundation/sparse_linear_system_solver.h"
#include "foundation/sparse_row_accumulator.h"

namespace {

const int kCgStepsPerSolve = 70;
const ContinuationDefaults kSparseEngineContinuation = {50, 0.0005, 4096.0, 1.0, 2.0};

double Dot(const double* a, const double* b, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// out = Bx(Dx in) + By(Dy in) in one pass: the forward differences followed by the backward
// ones, with the borders of those operations (summed in the same order as composing them).
void DifferenceLaplacian(const double* in, double* out, int width, int height) {
    auto dx = [&](int x, int y) { return x + 1 < width ? in[y * width + x + 1] - in[y * width + x] : 0.0; };
    auto dy = [&](int x, int y) { return y + 1 < height ? in[(y + 1) * width + x] - in[y * width + x] : 0.0; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double bxdx = x > 0 ? dx(x - 1, y) - dx(x, y) : 0.0;
            const double bydy = y > 0 ? dy(x, y - 1) - dy(x, y) : 0.0;
            out[y * width + x] = bxdx + bydy;
        }
    }
}

bool ValidMatrix(const CsrMatrix* m, int order) {
    return m && m->rows == order && m->cols == order && CheckCsrMatrix(m);
}

}  // namespace

int BuildBlurMatrixFromKernelGrid(int width, int height, int kernelWidth, int kernelHeight, const double* kernels,
                                  CsrMatrix* out) {
    if (!kernels || !out) return -1;
    const size_t taps = static_cast<size_t>(kernelWidth > 0 ? kernelWidth : 0) * (kernelHeight > 0 ? kernelHeight : 0);
    const size_t all = taps * static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0);
    int64_t entries = 0;
    for (size_t i = 0; i < all; ++i) entries += !(std::fabs(kernels[i]) < 1e-10);
    return BuildPerPixelBlurMatrix(
        width, height, kernelWidth, kernelHeight,
        [&](int x, int y) { return kernels + (static_cast<size_t>(y) * width + x) * taps; }, entries, out);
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
    if (data) std::memcpy(input, data, sizeof(double) * n);
    else std::memset(input, 0, sizeof(double) * n);
    output = static_cast<double*>(std::calloc(n, sizeof(double)));
    matrix = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    MatrixChanged();
    return SetDefaultParameters();
}

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::MatrixChanged() {
    matrixValid_ = ValidMatrix(matrix, width * height);
    transposed_.clear();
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
    return 0;
}

double* CDeconvolutionEngine_Simple_GeneralSparseMatrix::GetResult() { return output; }

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::Product(const double* in, double* out) const {
    sparse_kernels::MultiplyRows(matrix->rows, matrix->values, matrix->columns, matrix->rowIndex, in, out);
}

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::TransposedProduct(const double* in, double* out) {
    if (transposed_.empty())
        transposed_.Build(matrix->rows, matrix->cols, matrix->nnz, matrix->values, matrix->columns, matrix->rowIndex);
    transposed_.Multiply(in, out);
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::Reconvolve(const double* in, double* out) {
    if (!matrixValid_ || !in || !out) return -1;
    ComputeIntoOutput(out, in, static_cast<size_t>(width) * height, [&](double* y) { Product(in, y); });
    return 0;
}

void CDeconvolutionEngine_Simple_GeneralSparseMatrix::Gradient(const double* x, const double* ktb, const double* c,
                                                               double r, double* g) {
    const size_t n = static_cast<size_t>(width) * height;
    Product(x, kx_.data());
    TransposedProduct(kx_.data(), ktkx_.data());
    DifferenceLaplacian(x, lap_.data(), width, height);
    for (size_t i = 0; i < n; ++i) g[i] = 2.0 * ktkx_[i] - 2.0 * ktb[i] + r * (2.0 * lap_[i] - 2.0 * c[i]);
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCg(const double* b, const CsrMatrix* K,
                                                                        const double* wx, const double* wy, double r,
                                                                        int maxIter, const double* x0, double* x) {
    if (!MatrixUsable() || K != matrix || !b || !wx || !wy || !x) return -1;
    const size_t n = static_cast<size_t>(width) * height;
    for (std::vector<double>* plane : {&kx_, &ktkx_, &diffs_, &lap_, &ktb_, &c_, &g_, &d_, &kd_, &gNew_})
        plane->resize(n);
    std::vector<double>&ktb = ktb_, &c = c_, &g = g_, &d = d_, &kd = kd_, &gNew = gNew_;

    TransposedProduct(b, ktb.data());
    ComputeBackwardDiffX(wx, c.data(), width, height);
    ComputeBackwardDiffY(wy, diffs_.data(), width, height);
    for (size_t i = 0; i < n; ++i) c[i] += diffs_[i];

    double* xk = x;
    const double* start = x0 ? x0 : b;
    if (start != xk) std::memcpy(xk, start, sizeof(double) * n);
    Gradient(xk, ktb.data(), c.data(), r, g.data());
    for (size_t i = 0; i < n; ++i) d[i] = -g[i];

    for (int k = 0; k < maxIter; ++k) {
        if (ComputeL2Norm(g.data(), static_cast<unsigned>(n)) < 1e-8) break;
        Product(d.data(), kd.data());
        const double gd = Dot(g.data(), d.data(), n);
        const double kk = Dot(kd.data(), kd.data(), n);
        DifferenceLaplacian(d.data(), lap_.data(), width, height);
        const double curvature = Dot(d.data(), lap_.data(), n);
        const double alpha = -gd / (2.0 * (kk + r * curvature));
        for (size_t i = 0; i < n; ++i) {
            const double v = xk[i] + alpha * d[i];
            xk[i] = v > 0.0 ? v : 0.0;  // also turns a NaN into 0
        }
        Gradient(xk, ktb.data(), c.data(), r, gNew.data());
        const double beta = Dot(gNew.data(), gNew.data(), n) / Dot(g.data(), g.data(), n);
        for (size_t i = 0; i < n; ++i) d[i] = beta * d[i] - gNew[i];
        g.swap(gNew);
    }
    return 0;
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::Deconvolve(double weight) {
    if (!MatrixUsable()) return -1;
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
            SolveTvQuadraticCg(input, matrix, wx.data(), wy.data(), r, kCgStepsPerSolve, xPrevious.data(), x.data());
            if (RelativeChange(x.data(), xPrevious.data(), n) < stopLevel) break;
        }
        if (!(betaFactor > 1.0)) break;  // a factor of 1 or less would never end the continuation
    }
    std::memcpy(output, x.data(), sizeof(double) * n);
    return 0;
}
