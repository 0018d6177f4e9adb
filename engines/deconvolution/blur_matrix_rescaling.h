// Per-pixel kernels read back out of a blur matrix, and a blur matrix rebuilt with every
// pixel's kernel resized by one factor (blurs of another strength for the same image).
//
// Matrices are one-based CSR with one row and one column per pixel (row p = y * width + x), as
// the sparse-matrix deconvolution engine uses them. Kernels are row-major, x fastest, and
// indexed by neighbour offset: cell (kx, ky) of a kernelWidth x kernelHeight kernel holds the
// weight of the neighbour at (kx - (kernelWidth - 1) / 2, ky - (kernelHeight - 1) / 2) from the
// pixel (for a matrix built by BuildBlurMatrixFromKernelGrid, the pixel's kernel rotated by 180
// degrees).
#pragma once

#include "foundation/csr_matrix.h"

// Clears kernel (kernelWidth * kernelHeight doubles, the caller's) and writes into it the
// entries of pixel (x, y)'s row of K at their offsets, each offset clamped into the kernel (a
// later entry that lands on an occupied cell replaces it). K must be a sound matrix of an image
// width pixels wide. 0; -1 for a null K or kernel, sizes below 1, or a pixel outside K's rows.
int ExtractPixelKernel(int width, int kernelWidth, int kernelHeight, const CsrMatrix* K, int x, int y, double* kernel);

// Rebuilds in with every pixel's kernel (extracted at kernelWidth x kernelHeight) resized
// bilinearly to trunc(kernelWidth * factor + 0.4) x trunc(factor * kernelHeight + 0.4) and
// scaled back to the sum it had; its cells are placed by offset around the pixel (clamped to
// the image, taps on one pixel summed, |v| < 1e-10 dropped), so the orientation is kept. A
// kernel whose resized sum is 0 cannot keep its sum and is left as resized: an empty row stays
// empty. Storage grows with the result. out (an empty record; its arrays are overwritten, not
// released) receives the new matrix with exact-size malloc'd arrays.
// 0; -1 for a null in or out (nothing printed); -2 with a message for sizes that do not fit
// (width * height beyond int counts, a matrix that is not width * height square or is unsound,
// a kernel or resized kernel below 1 x 1 or beyond int counts); -3 when memory runs out. On
// failure out is unchanged.
int RescaleBlurMatrix(int width, int height, int kernelWidth, int kernelHeight, double factor, const CsrMatrix* in,
                      CsrMatrix* out);
