// Element-wise arithmetic on complex spectra and real vectors, for the FFT code.
//
// A spectrum of a width x height plane has SpectrumElementCount(width, height, half) values:
// height * (width / 2 + 1) when half equals 1 (the half layout of a real-input transform),
// otherwise width * height. Every output may be the same array as an input: each element's
// inputs are read before its output is written. Nothing here allocates or reports errors.
#pragma once

#include "foundation/complex_spectrum.h"

int SpectrumElementCount(int width, int height, int half);

// Complex arrays.
void ConjugateComplexArray(const ComplexSpectrum* src, ComplexSpectrum* dst, int n);
void ConjugateSpectrum(const ComplexSpectrum* src, ComplexSpectrum* dst, int width, int height, int half);
void MultiplyComplexArrays(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int n);
void MultiplySpectra(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int width, int height,
                     int half);
void MultiplyComplex(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out);
void AddComplexArrays(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int n);
void AddSpectra(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int width, int height,
                int half);
// out = a / b with no guard: a zero divisor gives infinities or NaNs.
void DivideComplex(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out);

// Operations applied element by element by the loops below.
using ComplexOp = void (*)(const ComplexSpectrum* src, ComplexSpectrum* dst);
using ComplexToRealOp = void (*)(const ComplexSpectrum* src, double* dst);
using RealToComplexOp = void (*)(double value, ComplexSpectrum* dst);
using ComplexBinaryOp = void (*)(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out);
using ComplexBinaryToRealOp = void (*)(const ComplexSpectrum* a, const ComplexSpectrum* b, double* out);
using RealPairToComplexOp = void (*)(double re, double im, ComplexSpectrum* out);

// Each loop calls op once per element i of the spectrum, in increasing i.
void ApplyComplexOp(const ComplexSpectrum* src, ComplexSpectrum* dst, ComplexOp op, int width, int height, int half);
void ApplyComplexToRealOp(const ComplexSpectrum* src, double* dst, ComplexToRealOp op, int width, int height, int half);
void ApplyRealToComplexOp(const double* src, ComplexSpectrum* dst, RealToComplexOp op, int width, int height, int half);
void ApplyComplexBinaryOp(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, ComplexBinaryOp op,
                          int width, int height, int half);
void ApplyComplexBinaryToRealOp(const ComplexSpectrum* a, const ComplexSpectrum* b, double* out,
                                ComplexBinaryToRealOp op, int width, int height, int half);
void ApplyRealPairToComplexOp(const double* re, const double* im, ComplexSpectrum* out, RealPairToComplexOp op,
                              int width, int height, int half);

// Operations for the loops.
void ComputeSquaredMagnitude(const ComplexSpectrum* src, double* dst);  // re^2 + im^2
void ComputeMagnitude(const ComplexSpectrum* src, double* dst);         // sqrt(re^2 + im^2)
void TakeRealPart(const ComplexSpectrum* src, double* dst);
void TakeImaginaryPart(const ComplexSpectrum* src, double* dst);
void CopyRealValue(double value, double* dst);
// Writes the real part and keeps the imaginary part as it was.
void SetComplexRealPart(double value, ComplexSpectrum* dst);
void MakeComplexFromReal(double value, ComplexSpectrum* dst);  // value + 0i
// a / b when |b| > 1e-10, otherwise both parts of a divided by 1e-10 (also when |b| is NaN).
void DivideComplexRegularized(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out);

// Real vectors of n doubles; out may be one of the inputs.
void AddVectors(const double* a, const double* b, double* out, int n);
void SubtractVectors(const double* a, const double* b, double* out, int n);
void MultiplyVectors(const double* a, const double* b, double* out, int n);
// v[i] += x; the third argument is not read.
void AddScalarInPlace(double* v, double x, const double* unused, int n);
// v[i] *= x; the third argument is not read.
void ScaleInPlace(double* v, double x, const double* unused, int n);
