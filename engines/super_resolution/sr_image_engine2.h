// Projection super-resolution of planar images: the known samples of a low-resolution image are
// placed on the regular grid of an image factor times larger and the gaps are filled by repeated
// smoothing with the samples re-imposed after each smoothing.
//
// CSRImageEngine2 smooths in the frequency domain: 100 rounds, each placing input sample (x, y)
// at (step/2 - 1 + step x, step/2 - 1 + step y) (integer halves), printing "err - %f\n" with the
// summed |old - sample| of the round, and filtering every channel plane circularly by the scaled
// Gaussian (round 0) or the 3 x 3 kernel 0, 0.125, 0 / 0.125, 0.5, 0.125 / 0, 0.125, 0 (later
// rounds, factors 2 and 4 only). The Gaussian has n = 2 ceil(3 sigma) + 1 samples, standard
// deviation 3.2 for factor 4 and 1.78 otherwise, and is scaled by factor^2. Positions outside the
// output plane (the sample x = 0 at step 1, or any step larger than the factor) are skipped.
//
// Images are channel planes one after another, each row-major: input width x height, output
// outWidth x outHeight (factor times larger), allocated by the caller.
//
// Results: 0; -1 a null argument, a step below 1, or an engine not set up for the operation;
// -3 no memory or no FFT plan; Initialize returns -4 for a size, channel count or factor below 1,
// a sigma that is not positive, sizes beyond the picture limit, or a Gaussian larger than the
// output plane (nothing is kept). A second Initialize frees what the first made.
#pragma once

#include "foundation/complex_spectrum.h"
#include "foundation/fft_processor.h"

constexpr int kProjectionOk = 0;
constexpr int kProjectionNotReady = -1;
constexpr int kProjectionNoMemory = -3;
constexpr int kProjectionBadSetup = -4;

class CSRImageEngine2 {
public:
    CSRImageEngine2();
    virtual ~CSRImageEngine2();
    CSRImageEngine2(const CSRImageEngine2&) = delete;
    CSRImageEngine2& operator=(const CSRImageEngine2&) = delete;

    // Creates the transforms of the output size and the two spectra.
    virtual int Initialize(int width, int height, int channels, int factor, double sigma);
    // RefineByBackProjection(input, output, factor, 1).
    virtual int Upsample(const double* input, double* output);
    // clear 1 zeroes output first.
    virtual int RefineByBackProjection(const double* input, double* output, int step, int clear);

    int factor;
    int width;
    int height;
    int channels;
    int outWidth;
    int outHeight;
    double sigma;
    ComplexSpectrum* smoothSpectrum;  // owned; half layout in outWidth x outHeight values
    ComplexSpectrum* gaussSpectrum;   // owned; the same for the scaled Gaussian
    CFFTProcessor* forward;           // owned; real-to-complex, outWidth x outHeight
    CFFTProcessor* backward;          // owned; complex-to-real

protected:
    // Stores the sizes; false (nothing stored) when they are refused.
    bool StoreSizes(int width, int height, int channels, int factor);
    std::size_t PlaneCount() const { return static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight); }
    std::size_t InputPlaneCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    // Writes every input sample (x, y) of every channel to output (offset + stepX x,
    // offset + stepY y) where that lies in the plane; returns the summed |old - sample|.
    double PlaceSamples(const double* input, double* output, int offset, int stepX, int stepY) const;
    // The same for channel c alone (input and output point at the channel's planes).
    double PlaceChannelSamples(const double* input, double* output, int offset, int stepX, int stepY) const;

private:
    void ReleaseTransforms();
};
