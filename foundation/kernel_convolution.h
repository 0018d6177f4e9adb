// Convolution of a plane with a small kernel: linear (zero outside the plane) through the
// convolution layer, circular and spectral division through the FFT processors, and the
// difference operators built from them.
//
// Planes are width x height row-major doubles, kernels kW x kH. The linear convolutions start at
// the kernel's (kW/2, kH/2):
//   output(x, y) = sum kernel(i, j) * image(x + kW/2 - i, y + kH/2 - j), zero outside.
// The FFT routines place the kernel with PadCentered and then FftShift: for an even plane size
// the kernel sample kW/2 (kH/2) lands at the origin, the same alignment as the linear
// convolutions; for an odd plane size and an odd kernel size the kernel's middle lands at index
// size - 1, so the circular results come out shifted by one sample.
//
// Results: 0 success; -1 a null pointer or a size below 1; -2 a kernel larger than the plane
// it must be padded into (FFT routines only); -3 no memory or no FFT plan; a negative status of
// the convolution layer for the linear convolutions. On failure the output is not written.
#pragma once

#include "foundation/complex_spectrum.h"

class CFFTProcessor;
// The kernel padded into a zeroed width x height plane (PadCentered) and shifted so that its
// sample (kW/2, kH/2) lies at the origin (FftShift): the placement of every frequency-domain
// operation. A new malloc'd plane, or null when the kernel is larger than the plane.
double* PlaceKernelAtOrigin(const double* kernel, int kW, int kH, int width, int height);

// Half-layout spectrum (height x (width/2 + 1) values) of the kernel placed at the origin,
// through forward, a real-to-complex processor of width x height.
// 0; -1 null arguments; -2 kernel larger than the plane; -3 no memory.
int ComputeKernelHalfSpectrum(CFFTProcessor* forward, const double* kernel, int kW, int kH, int width, int height,
                              ComplexSpectrum* spectrum);

int Convolve2D(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output);
// Single precision, direct sum; output may equal image.
int Convolve2DFloat(const float* image, int width, int height, const float* kernel, int kW, int kH, float* output);
// As Convolve2D; output must differ from image.
int Convolve2DOutOfPlace(const double* image, int width, int height, const double* kernel, int kW, int kH,
                         double* output);

int ConvolveFft(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output);
int ConvolveFftComplex(const double* image, int width, int height, const double* kernel, int kW, int kH,
                       double* output);
// Image spectrum divided by the kernel spectrum; divisors of magnitude at most 1e-10 become 1e-10.
int DeconvolveFftDivide(const double* image, int width, int height, const double* kernel, int kW, int kH,
                        double* output);
int DeconvolveFftDivideComplex(const double* image, int width, int height, const double* kernel, int kW, int kH,
                               double* output);

// Differences by convolution; output must differ from input.
// input((x + 1) mod width, y) - input(x, y), circular.
int ConvolveDiffXFft(const double* input, double* output, int width, int height);
// input(x + 1, y) - input(x, y); at x = width - 1: -input(x, y).
int ConvolveForwardDiffX(const double* input, double* output, int width, int height);
// input(x - 1, y) - input(x, y); at x = 0: -input(x, y).
int ConvolveBackwardDiffX(const double* input, double* output, int width, int height);
// input(x, y + 1) - input(x, y); at y = height - 1: -input(x, y).
int ConvolveDiffY(const double* input, double* output, int width, int height);
// input(x, y + 1) - input(x, y); at y = height - 1: -input(x, y).
int ConvolveForwardDiffY(const double* input, double* output, int width, int height);
// Circular. Even height: input(x, (y - 1) mod height) - input(x, y); odd height:
// input(x, y) - input(x, (y + 1) mod height).
int ConvolveBackwardDiffYFft(const double* input, double* output, int width, int height);
