// The first video super-resolution engine: each frame's luminance is enlarged by iterative
// back-projection, then refined by frequency-domain deconvolution with two Gaussian blur models,
// re-blurring and re-imposing the known samples, optionally pulled towards a reference frame of
// the output size; the chroma is only back-projected.
//
// Gaussians by factor (size x size, standard deviation), and the border of the output that keeps
// the back-projected values:
//   factor   small kernel    large kernel    border
//   2        5 x 5, 1.0498   11 x 11, 1.7    13
//   4        9 x 9, 1.465    21 x 21, 3.2    19
//   8        17 x 17, 2.022  9 x 9, 1.465    39
//   other    3 x 3, 0.8492   9 x 9, 1.465    3
// (for factor 8 the "large" kernel is the smaller one, as the engine has always had it).
//
// Planes are row-major doubles, row 0 the picture's bottom row, samples byte / 255. The
// transforms, spectra and work planes are made once in Initialize; a frame allocates nothing
// beyond what the back-projection takes for itself.
//
// Results: 0; kSRNotReady (-1) a null argument or an engine not initialised; kSRNoMemory (-3);
// kSRNotFinite (-5, with a message; the frame is not written) when an enlarged plane holds NaN
// or infinity; Initialize returns kSRBadSetup (-4) for a size or factor below 1, sizes whose output exceeds
// the picture limit, or an output smaller than a kernel (nothing is kept); a second Initialize
// frees what the first made. ProcessFrameSequence returns the frame loop's result.
#pragma once

#include "engines/deconvolution/video_sr_deconvolution_engine.h"
#include "engines/super_resolution/frame_sequence.h"
#include "engines/super_resolution/sr_result.h"
#include "foundation/fft_processor.h"
#include "foundation/my_image_pyramid_toolkit.h"

class CSRVideoEngine {
public:
    CSRVideoEngine();
    virtual ~CSRVideoEngine();
    CSRVideoEngine(const CSRVideoEngine&) = delete;
    CSRVideoEngine& operator=(const CSRVideoEngine&) = delete;

    int Initialize(int width, int height, int factor, double weight);

    // The bytes that Initialize and one frame certainly take for width x height frames enlarged by
    // factor: 56 doubles per output pixel (four complex transforms with their buffers, the engine's
    // spectra, kernels and estimate, two deconvolution engines of about 14 each, a frame's planes).
    // Callers compare it with the machine's memory before they set the engine up.
    static double BytesNeeded(int width, int height, int factor);

    // Enlarges one luminance plane (width x height) into outputLuma (outWidth x outHeight):
    // back-projection, a deconvolution by the large Gaussian at 2 x weight, then ten rounds of
    // re-blur by the small Gaussian, re-imposed input samples at (factor j, factor i + (k mod 2))
    // for the interior samples (row factor i in every round with a reference), deconvolution by
    // the small Gaussian at a weight divided by 1.1 after each round and, with a reference and
    // factor 2, the blend (x + 0.08 reference) / 1.08 away from a 2-pixel edge. The border frame
    // of outputLuma keeps the back-projected values. reference: outWidth x outHeight, or null.
    int RefineFrame(const double* inputLuma, double* outputLuma, const double* reference);

    // Every frame of the sequence (RunFrameSequence): luminance refined, chroma back-projected.
    int ProcessFrameSequence(FrameSequenceParams* params);

    // Kernel sizes, deviations and border for a factor (the table above).
    struct KernelTable {
        int smallSize;
        double smallSigma;
        int largeSize;
        double largeSigma;
        int border;
    };
    static KernelTable KernelTableFor(int factor);

    int width;
    int height;
    int outWidth;
    int outHeight;
    int factor;
    int border;
    CFFTProcessor* paddedForward;                   // owned; complex, (outWidth + 2 factor) x (outHeight + 2 factor)
    CFFTProcessor* paddedBackward;                  // owned
    CFFTProcessor* forward;                         // owned; complex, outWidth x outHeight
    CFFTProcessor* backward;                        // owned
    ResampleParams resample;                        // the back-projection record; src and dst set per call
    CVideoSRDeconvolutionEngine* smallDeconvolver;  // owned
    CVideoSRDeconvolutionEngine* largeDeconvolver;  // owned
    double* work;                                   // owned; outWidth x outHeight complex values
    double* smallSpectrum;                          // owned; full spectrum of the small Gaussian moved to the origin
    double* smallKernel;  // owned; the small Gaussian centred in the plane, then moved (FftShift)
    double* largeKernel;  // owned; the large Gaussian centred in the plane
    double weight;

private:
    void Release();
    // x = the circular blur of x by the small Gaussian.
    void Reblur(double* x);

    double* estimate_;  // owned; outWidth x outHeight
};
