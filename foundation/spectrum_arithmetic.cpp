/*
 * Applies complex and real arithmetic element by element to arrays that the caller owns. The
 * functions taking width, height and half turn them into a length through SpectrumElementCount and
 * then run flat over the array, with no regard to its rows. Functions on single values, such as
 * MultiplyComplex and ComputeMagnitude, match the operation types that the Apply loops call, so a
 * caller pairs a loop with an operation. Sums, differences and products of real vectors go to
 * vector_math.
 */
#include "foundation/spectrum_arithmetic.h"

#include <cmath>
#include <cstring>

#include "platform/vector_math/vector_math.h"

namespace {
// Serves both as the divisor magnitude that must be exceeded and as the divisor used otherwise,
// which keeps the regularized quotient within about 1e10 times the magnitude of a.
constexpr double kDivisorFloor = 1e-10;
}

// A half other than 1, 2 included, counts full rows. A 5 x 4 plane has 4 * (5 / 2 + 1) = 12 values
// in the half layout and 20 in the full one. An empty plane counts 0, so the loops built on this
// do nothing. The product is taken in int and must fit one.
int SpectrumElementCount(int width, int height, int half) {
    if (width <= 0 || height <= 0) return 0;
    return half == 1 ? height * (width / 2 + 1) : height * width;
}

void ConjugateComplexArray(const ComplexSpectrum* src, ComplexSpectrum* dst, int n) {
    // A negative n has to stop here: cast to size_t it would become a huge byte count.
    if (n <= 0) return;
    // memmove lets src and dst overlap in part; the negation then works on dst alone.
    if (dst != src) std::memmove(dst, src, sizeof(ComplexSpectrum) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) dst[i].im = -dst[i].im;
}

void ConjugateSpectrum(const ComplexSpectrum* src, ComplexSpectrum* dst, int width, int height, int half) {
    ConjugateComplexArray(src, dst, SpectrumElementCount(width, height, half));
}

void MultiplyComplex(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out) {
    // Both parts go to locals because, with out equal to a, storing the real part first would
    // spoil the imaginary one. (1 + 2i)(3 + 4i) gives 3 - 8 = -5 and 6 + 4 = 10.
    const double re = a->re * b->re - a->im * b->im;
    const double im = a->im * b->re + a->re * b->im;
    out->re = re;
    out->im = im;
}

void MultiplyComplexArrays(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int n) {
    for (int i = 0; i < n; ++i) {
        const double re = a[i].re * b[i].re - a[i].im * b[i].im;
        const double im = a[i].im * b[i].re + a[i].re * b[i].im;
        out[i].re = re;
        out[i].im = im;
    }
}

void MultiplySpectra(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int width, int height,
                     int half) {
    MultiplyComplexArrays(a, b, out, SpectrumElementCount(width, height, half));
}

void AddComplexArrays(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int n) {
    for (int i = 0; i < n; ++i) {
        const double re = a[i].re + b[i].re;
        const double im = a[i].im + b[i].im;
        out[i].re = re;
        out[i].im = im;
    }
}

void AddSpectra(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, int width, int height,
                int half) {
    AddComplexArrays(a, b, out, SpectrumElementCount(width, height, half));
}

void DivideComplex(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out) {
    // Multiplies a by the conjugate of b and divides by |b|^2: (-5 + 10i) / (3 + 4i) has m = 25
    // and gives 25 / 25 = 1 and 50 / 25 = 2.
    const double m = b->re * b->re + b->im * b->im;
    const double re = (a->re * b->re + a->im * b->im) / m;
    const double im = (a->im * b->re - a->re * b->im) / m;
    out->re = re;
    out->im = im;
}

void ApplyComplexOp(const ComplexSpectrum* src, ComplexSpectrum* dst, ComplexOp op, int width, int height, int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(&src[i], &dst[i]);
}

void ApplyComplexToRealOp(const ComplexSpectrum* src, double* dst, ComplexToRealOp op, int width, int height,
                          int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(&src[i], &dst[i]);
}

// An op may write only part of an element: with SetComplexRealPart the imaginary parts in dst must
// hold their values before this loop runs.
void ApplyRealToComplexOp(const double* src, ComplexSpectrum* dst, RealToComplexOp op, int width, int height,
                          int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(src[i], &dst[i]);
}

void ApplyComplexBinaryOp(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out, ComplexBinaryOp op,
                          int width, int height, int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(&a[i], &b[i], &out[i]);
}

void ApplyComplexBinaryToRealOp(const ComplexSpectrum* a, const ComplexSpectrum* b, double* out,
                                ComplexBinaryToRealOp op, int width, int height, int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(&a[i], &b[i], &out[i]);
}

void ApplyRealPairToComplexOp(const double* re, const double* im, ComplexSpectrum* out, RealPairToComplexOp op,
                              int width, int height, int half) {
    const int n = SpectrumElementCount(width, height, half);
    for (int i = 0; i < n; ++i) op(re[i], im[i], &out[i]);
}

void ComputeSquaredMagnitude(const ComplexSpectrum* src, double* dst) { *dst = src->re * src->re + src->im * src->im; }

void ComputeMagnitude(const ComplexSpectrum* src, double* dst) {
    *dst = std::sqrt(src->re * src->re + src->im * src->im);
}

void TakeRealPart(const ComplexSpectrum* src, double* dst) { *dst = src->re; }

void TakeImaginaryPart(const ComplexSpectrum* src, double* dst) { *dst = src->im; }

void CopyRealValue(double value, double* dst) { *dst = value; }

void SetComplexRealPart(double value, ComplexSpectrum* dst) { dst->re = value; }

void MakeComplexFromReal(double value, ComplexSpectrum* dst) {
    dst->re = value;
    dst->im = 0.0;
}

void DivideComplexRegularized(const ComplexSpectrum* a, const ComplexSpectrum* b, ComplexSpectrum* out) {
    const double m = b->re * b->re + b->im * b->im;
    double re, im;
    // The test is on |b|, so m itself must exceed about 1e-20. In the other branch the phase of b
    // is dropped along with its size: a = 2e-10 over b = 0 gives 2 + 0i.
    if (std::sqrt(m) > kDivisorFloor) {
        re = (b->re * a->re + b->im * a->im) / m;
        im = (b->re * a->im - b->im * a->re) / m;
    } else {
        re = a->re / kDivisorFloor;
        im = a->im / kDivisorFloor;
    }
    out->re = re;
    out->im = im;
}

void AddVectors(const double* a, const double* b, double* out, int n) { vector_math::Add(n, a, b, out); }

void SubtractVectors(const double* a, const double* b, double* out, int n) { vector_math::Subtract(n, a, b, out); }

void MultiplyVectors(const double* a, const double* b, double* out, int n) { vector_math::Multiply(n, a, b, out); }

void AddScalarInPlace(double* v, double x, const double* /*unused*/, int n) {
    for (int i = 0; i < n; ++i) v[i] += x;
}

void ScaleInPlace(double* v, double x, const double* /*unused*/, int n) {
    for (int i = 0; i < n; ++i) v[i] *= x;
}
