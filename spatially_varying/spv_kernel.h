// A spatially-varying blur held as one sparse matrix with one row and one column per pixel,
// with the image and kernel sizes it was made from. The record owns the matrix's three arrays;
// CSpvKernelManager creates, frees, reads and writes it.
#pragma once

#include "foundation/csr_matrix.h"

struct SpvKernel {
    int imageWidth;
    int imageHeight;
    int kernelWidth;
    int kernelHeight;
    CsrMatrix matrix;  // owned arrays
};
