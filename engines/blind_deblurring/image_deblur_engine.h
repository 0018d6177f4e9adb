// Blind deblurring: the blur kernel and the sharp image recovered together from one blurred
// photograph, coarse to fine over an image pyramid.
//
// At each level, from the coarsest: the latent (sharp) estimate is pre-sharpened by two
// Gaussian deconvolutions, then rounds alternate a kernel estimate from the smoothly padded
// blurred and latent planes (cut below kernelCutRatio x the maximum, centred when a side exceeds
// 6, normalised) with a non-blind deconvolution of the blurred planes by that kernel; the latent
// estimate is carried up to the next level (the kernel is not). At level 0, round 3, a kernel
// stored for a known picture (the image-patch lookup) replaces the estimate when it fits the
// requested size. The result ends with a mild sharpening (size 33, amount 0.15).
//
// Pyramid: level k of L is n + (n mod 2) wide, n = ceil(width of level k-1 x ratio) (height
// likewise); its kernel is max(1, min(kernel width of level k-1, ceil(kW x Wk / W0 - 0.49))) wide.
// Rounds: 6 at level 0, else min(int((L - l) x 0.5 + 5), 7); the weight starts at
// noiseStrength / 1000 x 1.2^rounds and is divided by 1.2 each round.
//
// The routines read the filter bank and the image-patch registry: start-up must have run. The
// non-blind step is the record's callback (RunMultiScaleBlindDeblur, RunSingleScaleBlindDeblur)
// or the frequency-domain engine (the WithEngine and FromKernel members). Messages, each flushed
// as it is printed: "level %d" at the start of a level, then "\t pre-sharpening time cost : %f"
// and "\t padding time cost : %f" (seconds), per round "\t iteration %d / %d " and after it
// "\t\t kernel estimate time cost : %f, deconvolution time cost : %f", and at the end of the level
// "\t level %d time cost : %f" (the single-scale members print the round lines only).
//
// A ratio in (0, 1) may leave a level the size of the one before (near 1, or once a picture is
// small): that level runs again at the same size.
//
// Results: 0; -1 a record that cannot run (null buffers or callback, even sizes not given, a
// ratio outside (0, 1), a kernel side below 1, fewer levels than the routine needs, a pyramid of
// picture copies larger than the machine's memory, a level too small for its kernel's estimate,
// said with the size it needs) or no memory ("error in malloc. a. Size %d" for the padded planes);
// -2 a level whose kernel could not be estimated (after the estimator's message): output and
// kernel are then left as they were.
#pragma once

#include <vector>

// One channel's non-blind deconvolution: latent = blurred deconvolved by the kernel with the weight.
using DeconvCallback = int (*)(const double* blurred, double* latent, int width, int height, const double* kernel,
                               int kernelWidth, int kernelHeight, double weight);

struct BlindDeblurParams {
    const double* image;
    int width;
    int height;
    int channels;
    double* output;
    double* kernel;
    int kernelWidth;
    int kernelHeight;
    int levels;
    double noiseStrength;
    double modelUnfitStrength;
    double multiScaleRatio;
    double deblurStrength;
    double kernelCutRatio;
    double layerWeights[5];
    DeconvCallback deconvolve;
};

struct SharpenParams {
    const double* input;
    double* output;  // may equal input
    int width;
    int height;
    int channels;
    int kernelSize;
    int mode;  // not read
    double amount;
};

// The sizes of one pyramid level.
struct BlindDeblurLevel {
    int width;
    int height;
    int kernelWidth;
    int kernelHeight;
};

// Where the time of one level went (seconds): building the image pyramid (level 0 only), padding
// and pre-sharpening the latent estimate, padding the blurred planes, the kernel estimates and
// the non-blind deconvolutions of the rounds.
struct BlindDeblurLevelTimes {
    int level;
    double pyramid;
    double preSharpening;
    double padding;
    double kernelEstimation;
    double deconvolution;
};

class CImageDeblurEngine {
public:
    // The level times of the last multi-scale run on this thread, coarsest level first.
    static const std::vector<BlindDeblurLevelTimes>& LastRunTimes();

    static int RunMultiScaleBlindDeblur(BlindDeblurParams* params);
    static int RunMultiScaleBlindDeblurWithEngine(BlindDeblurParams* params);
    // Starts from initialKernel (kernelWidth x kernelHeight) at the coarsest level; needs 2 levels.
    static int RunMultiScaleBlindDeblurFromKernel(BlindDeblurParams* params, const double* initialKernel);
    static int RunSingleScaleBlindDeblur(BlindDeblurParams* params, const double* initialKernel, int iterations);
    static int RunSingleScaleBlindDeblurWithEngine(BlindDeblurParams* params, const double* initialKernel,
                                                   int iterations);
    // Unsharp masking of every channel. 0, or the sharpening tools' failure.
    static int SharpenDeblurredImage(SharpenParams* params);

    // The levels of a record (level 0 first); false for fewer than one level or a ratio outside
    // (0, 1).
    static bool PyramidLevels(const BlindDeblurParams* params, BlindDeblurLevel* levels);
    // Whether a level of width x height leaves pixels for the estimate of its kernelWidth x
    // kernelHeight kernel; false after a line that says the size the level needs.
    static bool LevelFitsItsKernel(int level, int width, int height, int kernelWidth, int kernelHeight);
    // A stored kernel of fw x fh brought to kW x kH (padded, or centred and cropped) when the
    // lookup may use it; false when it may not: kH >= int(fh x 1.46) and kH > 10, kW >=
    // int(fw x 1.442) and kW > 10, or a ratio above 0.9.
    static bool FitStoredKernel(const double* stored, int fw, int fh, int kW, int kH, double ratio, double* out);

    // Three operations that do nothing and return 0.
    static int Reserved1();
    static int Reserved2();
    static int Reserved3(int a, int b, int c, int d);
};

// Holds one engine and nothing else; never created.
class CImageDeblurEngineHighOrder1 {
public:
    virtual ~CImageDeblurEngineHighOrder1() = default;
    CImageDeblurEngine engine;
};
