// Synthetic spatially-varying blur of a distorting lens, for experiments: every pixel gets a
// kernel from the local stretch of a lens model (strongest along the top of the picture, sheared
// more the farther right), and the class turns those kernels into a dense kernel grid or a
// sparse blur matrix, re-blurs images with them and deconvolves images with the sparse-matrix
// engine (weight 2e-5).
//
// Kernels are kW x kH doubles, row-major with x fastest, offsets q = -(kW - 1)/2 .. kW - 1 -
// (kW - 1)/2 (rows alike). Pixel (x, y) of a width x height picture (rows upward) uses
// rowFromTop = height - 1 - y. Every kernel is non-negative and sums to 1; where the model has
// no stretch to blur with (s1 <= 1, a zero stretch along the rows, strength not above 0) the
// kernel is a unit impulse at the centre. Images are planar (channel planes one after another);
// out has the size of in.
//
// Results: 0; -1 for null buffers or non-positive sizes; -2 when the grid or matrix cannot be
// allocated or would not fit int32 counts; an engine's negative result is passed on.
#pragma once

#include "foundation/csr_matrix.h"

class CLensDistortion {
public:
    virtual ~CLensDistortion() = default;

    static constexpr int kKernelSize = 21;
    static constexpr double kReblurStrength = 1.5;
    static constexpr double kDeconvolutionWeight = 2e-5;

    // width is the scale of the model; height is not read.
    static int BuildLensKernel(int x, int rowFromTop, int width, int height, double* kernel, int kW, int kH,
                               double strength);
    // The kernel of every pixel into grid (width * height cells of kW * kH, raster order).
    static int BuildDenseKernelGrid(int width, int height, int kW, int kH, double* grid, double strength);
    // The width*height square blur matrix into an empty record, each row the pixel's kernel as a
    // convolution with clamped coordinates; taps below 1e-10 are left out. The first builds
    // every row as a dense row of width * height values (small pictures only); the second merges
    // column lists and is linear in the taps.
    static int BuildSparseMatrixByDenseRows(int width, int height, int kW, int kH, CsrMatrix* matrix, double strength);
    static int BuildSparseMatrix(int width, int height, int kW, int kH, CsrMatrix* matrix, double strength);
    // Appends row y * width + x for the given (half-turned) kernel as a merged column list in the
    // order of first occurrence. capacity is the entry capacity of the matrix's arrays; the new
    // one is written to newCapacity.
    static int AppendKernelRow(CsrMatrix* matrix, int width, int height, const double* kernel, int kW, int kH, int x,
                               int y, int capacity, int* newCapacity);

    // Blurs every channel plane with strength 1.5 through the dense-grid route.
    static int ReblurDense(const double* in, double* out, int width, int height, int channels);
    // Deconvolves every plane: from the dense grid, or from the matrix of the named builder.
    static int DeconvolveDense(const double* in, double* out, int width, int height, int channels, double strength);
    static int DeconvolveSparseByDenseRows(const double* in, double* out, int width, int height, int channels,
                                           double strength);
    static int DeconvolveSparse(const double* in, double* out, int width, int height, int channels, double strength);
};
