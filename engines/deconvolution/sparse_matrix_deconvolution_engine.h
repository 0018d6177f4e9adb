// Deconvolution by a spatially-varying blur given as one sparse matrix K (one row and one
// column per pixel, row p = y * width + x): minimises |Kx - b|^2 + weighted total variation by
// half-quadratic splitting with a continuation of beta, each quadratic solved by conjugate
// gradients with every pixel clamped at 0.
//
// Calling order: construct, Initialize, set the matrix, then SetInput / Deconvolve / GetResult
// as often as needed. DeconvolveFixedSchedule and the two further solvers are variants of the
// deconvolution and of its solver (sparse_matrix_deconvolution_engine_variants.cpp). The engine owns the matrix record
// handed to SetBlurMatrix (and frees it with its arrays). A matrix is checked once when it is set (rows = cols = width
// * height, row starts rising from 1 to nnz + 1, columns in range); Deconvolve and Reconvolve refuse (-1) without a
// valid matrix.
//
// The conjugate-gradient solve runs in one parallel region: each step makes five passes over
// fixed blocks of 4096 pixels (K d with its dot products, the clamped update, K^T K x in one pass
// over the matrix, the gradient with its norm, the new direction). Sums are formed per block and
// combined in block order, and K^T is applied without a transposed copy (row blocks accumulate
// into slices that are added in block order), so results are bit-identical at any thread count.
// A matrix that is not banded enough for that falls back to a transposed copy.
#pragma once

#include <vector>

#include "engines/deconvolution/deconv_engine.h"
#include "foundation/csr_matrix.h"
#include "platform/sparse_kernels/row_blocked_csr.h"
#include "platform/sparse_kernels/sparse_kernels.h"

// Builds the blur matrix of a dense grid of per-pixel kernels (pixel (x, y) uses kernel
// y * width + x, each kernelWidth x kernelHeight, row-major). Fills an empty record.
// 0; -1 for null kernels or out; -2 when the matrix would not fit int32 counts.
int BuildBlurMatrixFromKernelGrid(int width, int height, int kernelWidth, int kernelHeight, const double* kernels,
                                  CsrMatrix* out);

class CDeconvolutionEngine_Simple_GeneralSparseMatrix : public CIVirDeconvEngine {
public:
    CDeconvolutionEngine_Simple_GeneralSparseMatrix();
    ~CDeconvolutionEngine_Simple_GeneralSparseMatrix() override;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix(const CDeconvolutionEngine_Simple_GeneralSparseMatrix&) = delete;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix& operator=(const CDeconvolutionEngine_Simple_GeneralSparseMatrix&) =
        delete;

    // The result of an operation that ran out of memory (or would, by its check).
    static constexpr int kMemoryRanOut = -3;

    // Sizes the engine; data (width * height doubles) or null. -1 for non-positive sizes; -3 when
    // its planes cannot be allocated (the engine is then left empty).
    int Initialize(const double* data, int width, int height);
    // The most memory the engine takes for a width x height picture beside its matrix and a
    // transposed copy of it: input and output, the deconvolution's and the solver's planes and
    // the row-block slices of K^T (at most four planes).
    static double WorkingBytes(int width, int height);
    // Chooses the route of the K^T products now (the first solve does otherwise): row blocks, or
    // for a matrix that is not banded a transposed copy, whose 12 bytes an entry and 8 a row are
    // checked against the memory left before it is made. 0; -1 without a valid matrix; -3 when
    // the copy does not fit or memory runs out.
    int PrepareProducts();
    // Adopts a heap record (freed with the engine). 0, or -1 when it fails the check (it is
    // still adopted and freed later, but the engine then refuses to deconvolve).
    int SetBlurMatrix(CsrMatrix* matrix);
    int CopyBlurMatrix(const CsrMatrix* matrix);
    // Puts m (may be null) in place of the engine's matrix record and hands the previous record
    // back without freeing it. The engine frees whatever record it holds when it is destroyed or
    // given another one, so a caller that lends a record of its own takes it back (BlurMatrixLoan)
    // before that. 0 when m is a valid matrix for the engine's size, else -1 (still installed);
    // -1 and nothing changed for a null previous.
    int ExchangeBlurMatrix(CsrMatrix* m, CsrMatrix** previous);
    int SetBlurMatrixFromKernelGrid(int width, int height, int kernelWidth, int kernelHeight, const double* kernels);
    int ReleaseBuffers();

    int SetInput(const double* plane) override;
    // 0; -1 without a valid matrix; -2 for a continuation that never ends; -3 when memory runs out
    // (PrepareProducts' refusal included).
    int Deconvolve(double weight) override;
    double* GetResult() override;
    int Reconvolve(const double* in, double* out) override;
    // The continuation over the fixed stages beta = beta0, beta0 * betaFactor, ... up to 5000,
    // whatever the weight (the weight sets lambda, betaMax and the stop levels only), printing
    // "beta - %f, gamma - %f\n" per stage; iterations / 2 rounds per stage, each solved by
    // SolveTvQuadraticCgFilters with 100 steps. 0; -1 without a valid matrix; -2 for a
    // continuation that never ends (beta0 not positive, betaFactor not above 1); a negative
    // result of a convolution (a plane smaller than 3 rows) stops it without writing output.
    virtual int DeconvolveFixedSchedule(double weight);
    virtual int SetDefaultParameters();

    // Minimises |Kx - b|^2 + r * (|Dx x - wx|^2 + |Dy x - wy|^2) from x0 (b when null) by at
    // most maxIter Fletcher-Reeves steps, clamping x at 0; K must be the engine's matrix.
    int SolveTvQuadraticCg(const double* b, const CsrMatrix* K, const double* wx, const double* wy, double r,
                           int maxIter, const double* x0, double* x);
    // The same energy with the convolution-based differences (the backward y difference
    // circular), the step -gd / (2 (|Kd|^2 + d.(Bx Dx d + By Dy d))) without r, no clamping, and a
    // safeguard: a step is halved until the trial point's |K x - b| + r (|Dx x - wx| + |Dy x - wy|)
    // is no worse than the best so far, the starting point's at first; once the halved step falls
    // below 1e-12 the last trial is taken and the solve ends with that step. A step that is not a
    // finite number (a flat model) ends the solve, here and in the variant below. 0; -1 as
    // SolveTvQuadraticCg; a negative convolution result (a plane smaller than 3 rows).
    int SolveTvQuadraticCgFilters(const double* b, const CsrMatrix* K, const double* wx, const double* wy, double r,
                                  int maxIter, const double* x0, double* x);
    // SolveTvQuadraticCg's gradient and loop differences with the step
    // -gd / (2 (|Kd|^2 + r (|Dx d|^2 + |Dy d|^2))) and no clamping. 0; -1 as SolveTvQuadraticCg.
    int SolveTvQuadraticCgVariant(const double* b, const CsrMatrix* K, const double* wx, const double* wy, double r,
                                  int maxIter, const double* x0, double* x);

    // n = d.(Bx Dx d + By Dy d) stands for the prior's curvature |Dx d|^2 + |Dy d|^2 along the
    // direction d, but Bx and By are not the transposes of the forward differences (their first
    // column and row are 0), so n can be negative; a step with n < 0, or whose curvature kk + r n
    // is not positive, overshoots or goes uphill and the estimate diverges. The solve then stops
    // at the current estimate. Clearing this keeps stepping (for comparison only).
    bool stopAtNonPositiveCurvature = true;

    // Fields, public as callers read them directly.
    double* input;
    int width;
    int height;
    CsrMatrix* matrix;
    double* output;
    double tolerance;
    int iterations;
    double betaMaxCap;
    double beta0;
    double betaMax;
    double betaFactor;

private:
    struct CgVariantRules;  // which differences, step and safeguard a variant solve uses
    int SolveTvQuadraticCgWithRules(const CgVariantRules& rules, const double* b, const CsrMatrix* K, const double* wx,
                                    const double* wy, double r, int maxIter, const double* x0, double* x);

    bool MatrixUsable() const;
    void MatrixChanged();
    void Product(const double* in, double* out) const;      // out = K in
    void TransposedProduct(const double* in, double* out);  // out = K^T in
    // Chooses the solver's block size and builds the row blocks of K^T (or, for a matrix that is
    // not banded, the transposed copy); with checkMemory, false when the copy does not fit the
    // memory left (nothing is then made, and a later call may try again).
    bool PrepareTranspose(bool checkMemory);
    // K^T b, kept for the engine's own input plane until the input or the matrix changes.
    const double* TransposedData(const double* b);

    bool matrixValid_ = false;
    bool transposeReady_ = false;
    int block_ = 4096;                          // pixels per block of the solver's passes
    sparse_kernels::RowBlockedCsr blocks_;      // K^T by row blocks, built on first use
    sparse_kernels::TransposedCsr transposed_;  // only for matrices that are not banded
    bool ktbOfInput_ = false;                   // ktb_ holds K^T input
    // Work planes of the conjugate-gradient solver, sized once and reused by every solve, and
    // the per-block partial sums of its reductions.
    std::vector<double> kx_, lap_, ktb_, c_, g_, d_, kd_, gNew_, partials_;
    // Work planes of the variant solvers, one block sized once and reused by every solve.
    std::vector<double> variantPlanes_;
};

// Lends a matrix record to an engine for the guard's life: the engine uses it as its blur matrix
// and gets its own record back when the guard ends, so the lent record is never freed by the
// engine. The engine and the lent record must outlive the guard.
class BlurMatrixLoan {
public:
    BlurMatrixLoan(CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine, CsrMatrix* lent) : engine_(engine) {
        valid_ = engine_->ExchangeBlurMatrix(lent, &own_) == 0;
    }
    ~BlurMatrixLoan() {
        CsrMatrix* lent = nullptr;
        engine_->ExchangeBlurMatrix(own_, &lent);
    }
    BlurMatrixLoan(const BlurMatrixLoan&) = delete;
    BlurMatrixLoan& operator=(const BlurMatrixLoan&) = delete;

    // True when the lent matrix is valid for the engine's size.
    bool valid() const { return valid_; }

private:
    CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine_;
    CsrMatrix* own_ = nullptr;
    bool valid_ = false;
};
