// Convolution of a width x height image with one small kernel, written as a square matrix
// with one row and one column per pixel (pixel p = y * width + x).
//
// Tap (u, v) of row (x, y) reads pixel (clamp(x - (kW - 1)/2 + u), clamp(y - (kH - 1)/2 + v))
// with weight q[v * kW + u], where q is the kernel reversed (flip 1: a true convolution,
// out(x, y) = sum K(u, v) in(x + kW/2 - u, y + kH/2 - v)) or as given (any other flip: a
// correlation). Taps are visited v from 0, u from 0 within v; a tap of magnitude not above
// 1e-10 contributes nothing. Only border code 2 (clamp to the edge) builds entries: any other
// code leaves every row empty (sparse forms) or the matrix zero (dense form).
// The sparse forms fill a record with one-based columns and W*H + 1 row starts; they do not
// free the record's previous arrays, so the caller passes an empty record. Results: 0, or -1
// with a message for a null pointer, a size that is not positive, or a matrix too large for
// the record's int counts (the record is then untouched).
#pragma once

#include "foundation/csr_matrix.h"
#include "foundation/dense_matrix.h"

struct KernelMatrixParams {
    const double* kernel;  // kernelWidth x kernelHeight taps, row-major with x fastest
    int kernelWidth;
    int kernelHeight;
    int width;   // image width
    int height;  // image height
    void* out;   // CsrMatrix* for the sparse forms, DenseMatrix* for BuildDense
    int flip;    // 1: convolution (kernel reversed); otherwise correlation
    int border;  // 2: clamp to the edge (the only code that builds entries)
};

class CTWKernel2Matrix {
public:
    virtual ~CTWKernel2Matrix() = default;

    // Every tap as its own entry, repeats of a column kept in tap order; arrays sized for
    // W*H times the number of taps above 1e-10 and kept at that size.
    static int BuildSparse(KernelMatrixParams* params);
    // Repeats of a column merged into the row's first entry of it (order of first
    // occurrence); arrays trimmed to nnz entries.
    static int BuildSparseMerged(KernelMatrixParams* params);
    // All taps of a row merged (small ones too), then merged entries not above 1e-10 dropped;
    // order of first occurrence; arrays of exactly nnz entries.
    static int BuildSparseCompact(KernelMatrixParams* params);
    // As BuildSparse, keeping only entries whose zero-based column is at least the row's pixel
    // (upper triangle with the diagonal); arrays trimmed to nnz entries.
    static int BuildSparseVariant(KernelMatrixParams* params);
    // Dense row-major W*H x W*H matrix (repeats accumulated); frees the record's previous data
    // and allocates the new one zeroed.
    static int BuildDense(KernelMatrixParams* params);
};
