// The blind deblurring tool: one blurred photograph in, the restored picture and the estimated
// kernel ("outKernel.png" in the working directory, stretched black to white) out.
//
//   RunDeblurTool imageFile outputFileName kernelWidth kernelHeight [multiScaleRatio 0.618]
//       [noiseStr 0.01] [deblurStrength 0.2] [kCutRatio 1/15] [weight1 0] [weight2 0]
//       [weight3 0.5] [weight4 2] [weight5 1.2] [modelUnfitStr 7]
//
// The picture (three planes for colour, one for grey) is worked on at even sizes (the last column
// or row repeated) and written back at its own size. noiseStr is halved on the way in; the levels
// are floor(ln(max side / 2) / ln(1 / ratio) + 1). RunDeblurTool deconvolves with the
// frequency-domain engine and uses weight1..5 as ringing-layer weights of the last deconvolution;
// RunVersionedDeblurTool prints "Deblur executable: V_0.3" and deconvolves through the agent's
// one-channel callback (the weights are read but not used). Both need the built-in libraries
// started; the routine prints its progress as it goes (each level and round, with the seconds of
// each step) and the tool "time cost : %f" after it.
//
// Results: 0 written; -1 a short command line (the usage text), a ratio below 0.49, a kernel or
// ratio that gives no level, a kernel too large for the picture (the size it needs); -2 an
// unreadable picture; the routine's failure ("error in running
// deblur." then nothing is written); -3 a picture or kernel that could not be saved. One message
// per failure.
//
// Fixed experiments, each on one blurred picture of the folder kFolder of the working directory
// (three planes for colour, one for grey; even sizes for the first two, whose routine refuses odd
// ones): the routine runs, "time cost : %f" follows its progress lines, and three pictures are
// written into the working directory: "test2.png" the input as loaded, "test3.png" the restored
// picture, "test4.png" the kernel stretched black to white.
//   RunBlindDeblurTest          "exampleBlurred.png": the coarse-to-fine routine with the engine,
//                               29 x 21 kernel, 6 levels, noiseStrength 0.005, modelUnfitStrength
//                               7, ratio 0.618, deblurStrength 0.2, kernelCutRatio 1/15, no
//                               ringing layers.
//   RunRingingLayersDeblurTest  "doorBlurred.png": the same routine, 27 x 3 kernel, 5 levels, the
//                               same settings, ringing-layer weights 0, 0, 1.0, 0, 3.2.
//   RunKernelRefineTest         "refineBlurred.png" and its initial kernel "refineKernel.png"
//                               (first plane over its sum; its size is the kernel size): 4 rounds
//                               of single-scale refinement by the agent with its one-channel
//                               callback, noiseStr 0.03, ratio 0.618, deblurStrength 0.2,
//                               kernelCutRatio 0.1 (odd sizes are handled by the agent).
//   RunEmptyTest                does nothing.
// The routines read the built-in libraries: start-up must have run. Results: kDeblurTestOk;
// kDeblurTestUnusableInput ("Cannot open file ..." or a kernel picture that sums to 0);
// kDeblurTestFailed when memory is short, the routine fails (its message; no time line and
// nothing written) or a save fails (its message).
#pragma once

#include "engines/blind_deblurring/image_deblur_engine.h"
#include "foundation/help_information_manager.h"
#include "platform/console/tool_arguments.h"

class CImageDeblurEngineTester {
public:
    virtual ~CImageDeblurEngineTester() = default;

    // The command line of both tools (the ratio below 0.49 is refused by the tools with their own
    // message). noiseStr is a deconvolution weight and modelUnfitStr / 10 the weight of the kernel
    // estimate's prior (any number: at most 1e-12 counts as 1e-12); deblurStrength enters the kernel
    // estimate squared (any number but 0); kCutRatio at most 1 (below 0 it cuts nothing, above 1 it
    // would cut every value); a layer weight counts where its magnitude is above 1e-10. Kernel sides
    // are whole numbers from 1, checked against the picture by the tools.
    static constexpr console::ArgumentSpec kDeblurToolArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "imageFile"),
        console::Output("outputFileName"),
        console::Integer("kernelWidth", 1, console::kLargestInt, "3"),
        console::Integer("kernelHeight", 1, console::kLargestInt, "3"),
        console::Number("multiScaleRatio", 0.0, 1.0, "0.618", console::kOpen),
        console::AnyNumber("noiseStr", "0.01"),
        console::NonZeroNumber("deblurStrength", "0.2"),
        console::Number("kCutRatio", -console::kUnbounded, 1.0, "0.0667", console::kOpenLow),
        console::AnyNumber("weight1", "0"),
        console::AnyNumber("weight2", "0"),
        console::AnyNumber("weight3", "0.5"),
        console::AnyNumber("weight4", "2"),
        console::AnyNumber("weight5", "1.2"),
        console::AnyNumber("modelUnfitStr", "7"),
    };
    static constexpr console::ToolArguments kDeblurToolArguments =
        console::DescribeArguments(CHelpInformationManager::kBlindDeblurUsage, kDeblurToolArgumentList, 4);

    // The record's settings from the command line, with the defaults for absent elements (the
    // picture, sizes and buffers are left to the caller). 0, or -1 after the usage text (also
    // after the line that names a refused argument), the message of a ratio below 0.49, or the
    // message of settings that give no level.
    static int ReadDeblurToolArguments(int argc, char** argv, BlindDeblurParams* params);

    enum DeblurTestResult {
        kDeblurTestOk = 0,
        kDeblurTestUnusableInput = -1,
        kDeblurTestFailed = -2,
    };

    static constexpr const char kFolder[] = "deblurTest";

    static int RunDeblurTool(int argc, char** argv);
    static int RunVersionedDeblurTool(int argc, char** argv);

    static int RunBlindDeblurTest();
    static int RunRingingLayersDeblurTest();
    static int RunKernelRefineTest();
    static int RunEmptyTest();
};
