// The sampling denoiser: a smooth fit of the picture under random per-pixel weights, then a
// deconvolution by a Gaussian and optional sharpening; averaging several such samples gives
// the result.
//
// Initialize(width, height, channels, deconvSigma, sharpenSigma) creates the sharpening tools
// (Gaussian unsharp mask of kernel size 31, so planes of at least 35 x 35; blur kernel the
// s x s Gaussian of sharpenSigma, s = int(8 sharpenSigma + 2)) and the deconvolution engine
// (kernel the t x t Gaussian of deconvSigma, t = int(8 deconvSigma + 2)). A second call replaces
// both. The operations below work on planes of the initialised size and print one message and
// return a negative code when called before Initialize or with other sizes.
//
//   FillRandomWeights / GenerateSampleWeights  width x height uniform draws on [0, 0.25)
//   SmoothWithWeights   s = blur(data); 99 times s = (1 - w) s + w data, s = blur(s) (100 blurs
//                       and 99 blends with the blur kernel); output = s (output may be data)
//   FitWeightedPlane    the weighted smooth fit of one plane (FitWeighted)
//   DeconvolveAndSharpen  one plane deconvolved with weight; when |amount| > 1e-10 sharpened
//                       by t + amount (t - blur t) with the unsharp mask; into output
//   DenoiseOnce         one sample: random weights, every channel fitted under them ("time cost
//                       (s1) - %f\n"), deconvolved and sharpened into output; writes
//                       "noisyIn.png", "noisyOut1.png" and "noisyOut2.png" (input, fit, output)
//                       in the working directory
//   DenoiseBySampling   sampleCount samples ("Sampling %02d...\n", each written as
//                       "dnOut%02d.png", numbered from 1), output = their mean; a sampleCount
//                       below 1 is refused
// The random weights come from the clock unless SetSeed gave a seed: then every draw of the
// remover is reproducible (the k-th draw after SetSeed always gives the same numbers), and
// successive draws still differ.
//
// Results: 0; kRefused (-1) for a null record or plane, a call before Initialize, sizes other
// than the initialised ones, a sigma that is not positive and finite, a sample count below 1 or
// an output that is the input of a denoising; -2 a failed fit, deconvolution or sharpening
// (their own codes are printed through their messages); -3 no memory; -4 a diagnostic picture
// could not be written (the output has been written all the same).
#pragma once

#include <cstdint>
#include <memory>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_sharpening_tools.h"
#include "foundation/weighted_surface_fit.h"

struct DenoiseSamplingParams {
    const double* input;  // channels planes of width x height
    double* output;       // the same size, not the input
    double deconvolutionWeight;
    double sharpenAmount;  // sharpening only when its magnitude exceeds 1e-10
    int sampleCount;       // read by DenoiseBySampling only
};

struct RandomWeightsParams {
    double* weights;  // width x height values
    int width;
    int height;
    int unused0;  // callers set 3; not read
    int unused1;
};

struct WeightedSmoothParams {
    const double* data;
    const double* weights;  // per pixel
    double* output;
    int width;
    int height;
};

struct WeightedFitRequest {
    const double* data;
    const double* weights;
    double* result;
    int width;
    int height;
};

struct DeconvSharpenParams {
    const double* input;  // one plane
    double* output;
    int width;
    int height;
    double weight;
    double amount;
};

class CTWNoiseRemover {
public:
    enum Result {
        kOk = 0,
        kRefused = -1,
        kStepFailed = -2,
        kNoMemory = -3,
        kDiagnosticSaveFailed = -4,
    };

    static constexpr int kSharpenKernelSize = 31;
    static constexpr int kSmoothingBlurs = 100;
    static constexpr double kMaxWeight = 0.25;

    CTWNoiseRemover();
    virtual ~CTWNoiseRemover();
    CTWNoiseRemover(const CTWNoiseRemover&) = delete;
    CTWNoiseRemover& operator=(const CTWNoiseRemover&) = delete;

    int Initialize(int width, int height, int channels, double deconvSigma, double sharpenSigma);
    // From now on the random weights come from this seed instead of the clock.
    void SetSeed(std::uint64_t seed);

    int FillRandomWeights(RandomWeightsParams* params);
    int GenerateSampleWeights(RandomWeightsParams* params);
    int SmoothWithWeights(WeightedSmoothParams* params);
    static int FitWeightedPlane(WeightedFitRequest* request);
    int DeconvolveAndSharpen(DeconvSharpenParams* params);
    int DenoiseOnce(DenoiseSamplingParams* params);
    int DenoiseBySampling(DenoiseSamplingParams* params);

    std::unique_ptr<CImageSharpeningTools> sharpener;
    std::unique_ptr<CImageDeconvolutionEngine> deconvolver;
    int channels;
    int width;
    int height;

private:
    bool Ready(const char* what) const;
    bool SizeMatches(const char* what, int planeWidth, int planeHeight) const;
    std::uint64_t NextSeed();

    WeightedSurfaceFit fit_;  // kept so that later samples reuse the solver's ordering
    bool seeded_;
    std::uint64_t seed_;
    std::uint64_t draws_;
};
