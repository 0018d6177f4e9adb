// The enlargement scheme shared by CSRImageEngine and CSRVideoEngine2: a colour picture is
// resampled to factor times its size with the imaging layer, the chroma of the resampled picture
// is kept, and its luminance is restored by rounds of frequency-domain deconvolution with a
// Gaussian blur model (CVideoSRDeconvolutionEngine), re-blurring, resets of a border frame to
// the resampled luminance and pulls back towards it; an unsharp mask ends the last round.
//
// Planes are outWidth x outHeight doubles, row 0 the picture's bottom row (the imaging layer's
// y), samples byte / 255. Colours go through imaging::RgbToYuv and imaging::YuvToRgb.
//
// Calling order: construct, Initialize (once per input size and factor; a second call frees
// what the first made), then UpsampleImage, Upsample or UpsampleFrameBuffer on pictures of that
// size as often as wanted; Release or destruction frees everything.
//
// Results: 0; kSRNotReady (-1) a null argument or an engine not initialised; kSRWrongSize (-2) a
// picture whose size is not the initialised one (input width x height, output and reference
// outWidth x outHeight), refused with one message; kSRNoMemory (-3); kSRNotFinite (-5, with a
// message, the output picture not written) when the enlarged luma holds NaN or infinity; Initialize returns
// kSRBadSetup (-4) for a size or factor below 1, sizes whose output exceeds the picture limit, or
// an output too small for the blur model or the sharpening kernel (nothing is kept).
#pragma once

#include "engines/deconvolution/image_sharpening_tools.h"
#include "engines/deconvolution/video_sr_deconvolution_engine.h"
#include "engines/super_resolution/sr_result.h"
#include "platform/imaging/picture.h"

class CSRResampledLumaEngine {
public:
    CSRResampledLumaEngine();
    virtual ~CSRResampledLumaEngine();
    CSRResampledLumaEngine(const CSRResampledLumaEngine&) = delete;
    CSRResampledLumaEngine& operator=(const CSRResampledLumaEngine&) = delete;

    // Output = factor x input. Blur model: the Gaussian of s x s samples, s = int(6 sigma + 6),
    // standard deviation sigma. Sharpening kernel size 31 for factors below 4, 41 otherwise.
    int Initialize(int width, int height, int factor, double sigma, double weight);
    int Initialize(int width, int height, int factor, double sigma);  // weight 0.00004
    int Initialize(int width, int height, int factor);                // sigma 2.0 for factor 4, else 1.0

    // The bytes that Initialize and one picture certainly take for width x height pictures
    // enlarged by factor: 30 doubles per output pixel (the resampled, estimate and scratch planes,
    // the deconvolution engine's transforms, spectra and planes, about 14, and the sharpener's,
    // about 11). Callers compare it with the machine's memory before they set the engine up.
    static double BytesNeeded(int width, int height, int factor);

    // Enlarges input into output, which must be outWidth x outHeight already. interpolation is
    // the letter of a resampling filter (ResampleFilterForLetter).
    virtual int UpsampleImage(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                              const imaging::Picture* reference, int useReference) = 0;
    // UpsampleImage with 'C', no reference.
    int Upsample(const imaging::Picture* input, imaging::Picture* output);
    // frame: width x height frame buffer (imaging/frame_buffer.h); output: outWidth x outHeight.
    // UpsampleImage with 'B' when type is 2 and 'C' otherwise, no reference.
    int UpsampleFrameBuffer(const char* frame, char* output, int type);

    // Frees every buffer and owned object, as the destructor does; Initialize may follow.
    int Release();

    // The resampling filter of an interpolation letter: 'A' bicubic, 'B' bilinear, 'C' Lanczos,
    // 'D' B-spline, 'E' sinc, 'F' Hamming, 'G' Mitchell; any other letter bilinear.
    static imaging::ResampleFilter ResampleFilterForLetter(int letter);

    int width;
    int height;
    int outWidth;
    int outHeight;
    int factor;
    double weight;  // deconvolution weight (CSRImageEngine uses it; CSRVideoEngine2 only stores it)
    int border;     // frame reset to the resampled luminance; 12
    CVideoSRDeconvolutionEngine* deconvolver;  // owned; the blur model of the output size
    double* resampled;                         // owned; Y, U, V planes of the resampled picture
    double* estimate;                          // owned; the luminance being restored
    double* scratch;                           // owned; differences to the resampled luminance
    CImageSharpeningTools* sharpener;          // owned; unsharp mask and re-blur by the blur model

protected:
    struct LumaSchedule {
        int rounds;
        bool pullBack;
        double deconvolutionWeight;
        bool diagnosticImages;  // "output_itry_%d.png" after every round but the last
    };

    // Rounds and pull-back by factor for each engine; the sharpening amount of the last round
    // (0.25 for factor 2, 0.35 for factor 4, none otherwise).
    static double SharpeningAmount(int factor);

    // Checks the pictures (printing one message for a refused size) and runs the scheme. When
    // referenceLuma is not null the correction that ends a round pulls towards it instead of the
    // resampled luminance.
    int RunScheme(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                  const imaging::Picture* reference, const LumaSchedule& schedule);

private:
    std::size_t PlaneCount() const;
    double* referenceLuma_;  // owned; the reference's luminance when one is used
    void ResetBorder(double* x, const double* r) const;
};
