// Applies a blur matrix built from located kernels to one image plane: y = K x, where x and y
// hold K->cols and K->rows doubles (one per pixel, row y * width + x). y may equal x.
// Returns 0, or -1 for a null argument.
#pragma once

#include "foundation/csr_matrix.h"

int ApplyBlurMatrix(const CsrMatrix* K, const double* x, double* y);
