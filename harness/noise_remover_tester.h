// The denoising tool and the fixed experiments on the noise removers.
//
// RunDenoiseTool: argv = program, input picture, output picture, dnStr. Every channel of the
// picture is replaced by its weighted smooth fit with the constant weight dnStr
// (CMyNoiseRemoverSurfaceFitting::Denoise): a larger dnStr keeps the result closer to the
// input, a smaller one smooths more. A colour picture is written in colour, a grey one as a grey
// picture of its one plane; the format follows the output name's ending. It prints nothing of its
// own when it succeeds. Results: 0; kDenoiseToolBadArguments (-1) after the usage text "Usage:
// .exe inputImage outputImage dnStr\n" for fewer than three arguments, or after the line saying
// that dnStr must be a number above 0 and the usage text;
// kDenoiseToolUnreadableImage (-1) after "Cannot open file %s\n" for an input that cannot be
// read; kDenoiseToolFailed (-2) when memory is short, the fit fails or the output cannot be saved
// (one message each; nothing is written).
//
// The experiments read their photograph from the working directory through the imaging layer
// (planes R, G, B for a colour picture, one plane for a grey one; row 0 the bottom row) and write
// their results there:
//   RunSamplingDenoiseTest       kNoisyPhotograph by CTWNoiseRemover (deconvolution sigma 2.45,
//                                sharpening sigma 1.05), DenoiseBySampling with weight 0.0001,
//                                sharpening 0.25, one sample; "time cost (a1) - %f\n";
//                                "dnOutFinal.png"
//   RunSingleDenoiseTest         the same photograph (sigmas 0.95 and 1.0), DenoiseOnce with
//                                weight 0.0001 and no sharpening; "dnOutFinal.png"
//   RunDeconvolutionDenoiseTest  kCleanPhotograph circularly blurred by sample kernel 8 (start-up
//                                must have run), Gaussian noise of deviation 0.03 with samples
//                                clamped to [0, 1], the noise picture (noisy - blurred) x 4 + 0.5;
//                                "dnOrigBlurImage.png", "dnNoisyImage.png", "dnrNoiseImage1.png";
//                                the direct deconvolution (weight 0.000002) as
//                                "dnDirectDeconvolutionResult.png"; CTWNoiseRemoverSimple1 with
//                                the clean photograph as reference, its noise picture as
//                                "dnrNoiseImage2.png"
// besides the files and lines of the engines themselves. Results: 0; kExperimentInputMissing
// (-1) after "Cannot open file %s\n" when the photograph cannot be read; kExperimentFailed (-2)
// when the sample kernels are not built, memory is short, or an engine or a save fails (the
// failing routine prints why).
#pragma once

#include "platform/console/tool_arguments.h"

class CTWNoiseRemoverTester {
public:
    virtual ~CTWNoiseRemoverTester() = default;

    enum DenoiseToolResult {
        kDenoiseToolOk = 0,
        kDenoiseToolBadArguments = -1,
        kDenoiseToolUnreadableImage = -1,
        kDenoiseToolFailed = -2,
    };
    enum ExperimentResult {
        kExperimentOk = 0,
        kExperimentInputMissing = -1,
        kExperimentFailed = -2,
    };

    static constexpr const char kNoisyPhotograph[] = "dnNoisyPhoto.png";
    static constexpr const char kCleanPhotograph[] = "dnCleanPhoto.png";
    static constexpr int kSampleKernel = 8;

    static constexpr console::ArgumentSpec kDenoiseToolArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "inputImage"),
        console::Output("outputImage"),
        console::Number("dnStr", 0.0, console::kUnbounded, "8", console::kOpenLow),
    };
    static constexpr console::ToolArguments kDenoiseToolArguments =
        console::DescribeArguments("Usage: .exe inputImage outputImage dnStr\n", kDenoiseToolArgumentList, 3);

    static int RunDenoiseTool(int argc, char** argv);

    static int RunSamplingDenoiseTest();
    static int RunSingleDenoiseTest();
    static int RunDeconvolutionDenoiseTest();
};
