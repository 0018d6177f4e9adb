// One complex value of a spectrum: real part then imaginary part, two doubles with no padding,
// so an array of them has the memory layout of FFTW's fftw_complex and of interleaved doubles.
// A spectrum of a width x height plane holds height rows of width values (full layout) or of
// width/2 + 1 values (half layout of a real-input transform).
#pragma once

struct ComplexSpectrum {
    double re;
    double im;
};

static_assert(sizeof(ComplexSpectrum) == 2 * sizeof(double), "ComplexSpectrum must be two packed doubles");
