// The least-squares system of a kernel estimation: one row per selected pixel holding the
// sharp (latent) image's kW x kH neighbourhood around it, the blurred (observed) pixel as the
// right-hand side, both scaled by the pixel's mask weight.
//
// A pixel is selected when the magnitude of its mask weight is above 1e-10; pixels are
// walked in raster order. Row j, for the j-th selected pixel (x, y) with weight m, holds
// m * latent(clamp(x - (kW - 1)/2 + u), clamp(y - (kH - 1)/2 + v)) for v from 0, u from 0
// within v (a correlation neighbourhood, not reversed), and rhs[j] = m * observed(x, y).
// The caller allocates out->data for CountSelectedPixels() * kW * kH doubles and rhs for
// CountSelectedPixels() values. Results: 0, or -1 with a message for a null pointer or a size
// that is not positive (nothing is written then).
#pragma once

#include "foundation/dense_matrix.h"

struct PatchMatrixParams {
    const double* observed;  // blurred plane, width x height
    const double* latent;    // sharp plane, width x height
    const double* mask;      // per-pixel weights, width x height
    int width;
    int height;
    int kernelWidth;
    int kernelHeight;
    int reserved;  // not read
    int border;    // 2: clamp to the edge; any other code leaves the result zero
    int channels;  // clamped into 1..3 (outside becomes 1); one plane is used
    double* rhs;
    DenseMatrix* out;
};

class CTWImage2Matrix {
public:
    virtual ~CTWImage2Matrix() = default;

    // The number of rows BuildPatchMatrix produces for this mask.
    static int CountSelectedPixels(const double* mask, int width, int height);

    // Zeroes rows x kW*kH values of out's data and the rows values of rhs, sets out's
    // cols = kW*kH and rows = the number of selected pixels, and with border 2 fills them.
    static int BuildPatchMatrix(PatchMatrixParams* params);
};
