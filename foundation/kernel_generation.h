// Small filter kernels: Gaussian and box kernels, difference kernels, centred padding into a
// larger zeroed plane, and moving or cropping a blur kernel to its mass.
//
// Kernels and planes are row-major arrays of doubles (x fastest); a kernel of width kW and height
// kH holds kW * kH values. Every returned array belongs to the caller, who releases it with
// free(); the padded planes come from FftMalloc (aligned for FFTs, free() still releases them).
#pragma once

// exp(-((x - cx)^2 + (y - cy)^2) / (2 sigma^2)) with cx = (width - 1)/2, cy = (height - 1)/2 as
// real numbers, divided by the sum. Null for a zero size, a sigma that is not positive and
// finite, or no memory.
double* BuildGaussianKernel(unsigned width, unsigned height, double sigma);
// Every value 1 / (width * height); null for a zero size.
double* BuildBoxKernel(unsigned width, unsigned height);

// A new zeroed outWidth x outHeight plane holding the source with its rows placed from column
// (outWidth - width + 1)/2 and row (outHeight - height + 1)/2 (integer halves); a plain copy when
// the sizes are equal. Refused (null) when the source is null, a size is below 1, or the output
// is smaller than the source in either direction. When freeSource is 1 the source is released
// in every case, refused or not: the caller handed it over.
double* PadCentered(const double* source, int width, int height, int outWidth, int outHeight, int freeSource);
// As PadCentered, with offsets (outWidth - width)/2 and (outHeight - height)/2.
double* PadCenteredFloor(const double* source, int width, int height, int outWidth, int outHeight, int freeSource);

// PadCentered of the corresponding kernel, the kernel itself released; null when refused.
double* BuildPaddedGaussianKernel(unsigned width, unsigned height, double sigma, int outWidth, int outHeight);
double* BuildPaddedBoxKernel(unsigned width, unsigned height, int outWidth, int outHeight);
double* BuildPaddedDiffKernelX(int outWidth, int outHeight);  // the 2 x 1 kernel [1, -1]
double* BuildPaddedDiffKernelY(int outWidth, int outHeight);  // the 1 x 2 kernel [1; -1]

// New difference kernels, first value first.
double* NewDiffKernelX();          // [1, -1], 2 x 1
double* NewForwardDiffKernelX();   // [1, -1, 0], 3 x 1
double* NewBackwardDiffKernelX();  // [0, -1, 1], 3 x 1
double* NewDiffKernelY();          // [1; -1], 1 x 2
double* NewForwardDiffKernelY();   // [1; -1; 0], 1 x 3
double* NewBackwardDiffKernelY();  // [0; -1; 1], 1 x 3

// Moves the kernel so that the centroid of its values above a quarter of its maximum lies in
// the middle: with (sx, sy) that centroid, d = floor(s - size * 0.5 + 0.5) per axis and
// output(x - dx, y - dy) = kernel(x, y) for what stays inside. In place (output == kernel) the
// vacated cells become 0; otherwise only the moved part is written (pass a zeroed output).
// Returns 0; -1 for a null pointer or a size below 1; -2 when no value lies above a quarter of
// the maximum (no centroid), in which case the output is a copy of the kernel.
int CenterKernel(const double* kernel, double* output, int width, int height);

// keepWhole 1: *out is the kernel itself (not a copy; the caller must not free it twice), the
// sizes are width and height, and the result is 1. Otherwise *out is a new array cropped to the
// bounding box of the values strictly above maximum/255 and the result is 0; -1 for a null
// pointer or a size below 1, and -2 when no value lies above that threshold (*out null, sizes 0).
int CropKernel(const double* kernel, int width, int height, double** out, int* outWidth, int* outHeight, int keepWhole);
