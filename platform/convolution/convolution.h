// Linear two-dimensional convolution of a plane with a kernel, samples outside the plane 0.
//
// Planes and kernels are row-major (x fastest). The first output element is the kernel's
// (kernelWidth/2, kernelHeight/2) (integer halves), so the output has the size of the input:
//   output(x, y) = sum over i, j of kernel(i, j) * image(x + kernelWidth/2 - i, y + kernelHeight/2 - j).
// The output may be the image itself. The double-precision call sums small kernels directly
// (rows spread over threads) and switches to a zero-padded FFT product when that is cheaper;
// both paths give the same values up to rounding, and the choice depends only on the sizes,
// so a call gives bit-identical results on every run whatever the thread count.
//
// Status: 0 success, kBadArgument for a null pointer, kBadSize for a size below 1,
// kNoMemory when the work arrays or the FFT plans cannot be had (output then unchanged).
#pragma once

namespace convolution {

constexpr int kBadArgument = -1;
constexpr int kBadSize = -2;
constexpr int kNoMemory = -3;

enum class Method { kAutomatic, kDirect, kFft };

int Convolve2D(const double* image, int width, int height, const double* kernel, int kernelWidth, int kernelHeight,
               double* output, Method method = Method::kAutomatic);

// Single precision, always the direct sum, accumulated in single precision.
int Convolve2DFloat(const float* image, int width, int height, const float* kernel, int kernelWidth, int kernelHeight,
                    float* output);

// The method kAutomatic picks for these sizes.
Method ChooseMethod(int width, int height, int kernelWidth, int kernelHeight);

}  // namespace convolution
