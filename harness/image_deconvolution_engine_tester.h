// Tool entries of non-blind deconvolution from files: a picture and a kernel picture in, the
// restored picture out, through the file entry points of CDeconvAgent (frequency-domain
// deconvolution with the local prior, edge padding and ringing layers).
//
//   RunFileDeconvTool        inputImage kernelImage outputImage boundaryType noiseStr
//                            localPriorWeight ringingWeight2 ringingWeight4 ringingWeight8
//                            ringingWeight16                       (8-bit pictures)
//   RunLocalPriorDeconvTool  inputImageFile kernelFile outputImageFile boundaryType noiseStr
//                            localPriorWeight [ringingWeight2 .. ringingWeight16]
//                            (16-bit pictures, always written as 16-bit PNG data; prints the time)
//
// boundaryType 0 only makes odd sizes even, any other whole number also pads the borders smoothly;
// noiseStr / 2000 is the engine weight (any number: at most 1e-12, 0 and negative ones included,
// counts as 1e-12); localPriorWeight x 20 weights the local prior (at least 0); a ringing weight
// (any number) above 1e-10 in magnitude subtracts that multiple of the ringing layer of the
// deconvolution at 2, 4, 8 or 16 times the weight. Arguments after the tenth are ignored.
// Results: 0; -1 a short command line (usage text), a refused argument (its line and the usage
// text) or the entry point's failure (its message printed).
//
// Fixed experiments on the frequency-domain engines, over pictures of three folders of the
// working directory (kFolder1 .. kFolder3); colour pictures give three planes (R, G, B / 255, row
// 0 the bottom row), grey ones one (or three equal planes where an experiment works on three).
// They print nothing of their own but failures.
//   RunKernelImageRingingTest  kFolder1 "blurImage.png" by the kernel picture "kernelImage.png"
//                              (red / 255 over its sum) with the local-prior engine (local weight
//                              100000, 15 x 15 window, variance threshold 0.000144, disk 9) at
//                              weight 0.0001, ringing-layer weights 0, 0, 2.5, 1.0, 0.5; writes
//                              the kernel stretched as "tryKernel.png" and the result as
//                              "testOut1.png" into kFolder1.
//   RunRingingLayerExportTest  kFolder2 "ringingBlur.png" by sample kernel 0 (25 x 19): each of
//                              three planes padded smoothly by twice the kernel size (the
//                              kernel size known per edge), deconvolved by the local-prior engine
//                              (local weight 0.1) at weight 0.00004 with ringing-layer weights
//                              0.00001 x 3, 3.5, 0.00001, every layer kept; writes the W x H
//                              centres into the working directory: "diffLayer%d.png" (1 to 5,
//                              (v - 0.5) x 4 + 0.5), "ringingLayer%d.png" (v x 4.5 + 0.5),
//                              "deconvLayer%d.png" (as computed), "antiRingingOutFinal.png" (the
//                              result) and "noAntiRingingOut.png" (the plain deconvolution).
//   RunLocalPriorTest          kFolder2 "localPriorBlur.png" by sample kernel 4 (51 x 3), three
//   RunLocalPriorTest2         planes, local-prior engine: local weight 100000 at weight 0.00001,
//                              or 1000 at 0.0001; both write "test111.png".
//   RunMultiLayerRingingTest   kFolder3 "multiLayerBlur.png" by the kernel picture
//                              "multiLayerKernel.png" (first plane over its sum) with the
//                              agent's ringing-layer deconvolution (5 layers of base 2, noiseStr
//                              0.01, local-prior weight 10, smooth padding); the layers' weights
//                              are fitted and not applied; writes the deconvolution as
//                              "testMultiLayerRingingReduction.png".
//   RunBlindPatchDeblurTest    kFolder3 "blurPatch.png": blind deblurring by the agent (27 x 11
//                              kernel, noiseStr 0.02, ratio 0.618, deblurStrength 0.1,
//                              kernelCutRatio 0.08); writes "extra_patch_out_kernel.png" (the
//                              kernel stretched) and "extra_blur_patch_out.png" into kFolder3.
//   RunEmptyTest               does nothing.
// RunRingingLayerExportTest, the two local-prior tests and RunBlindPatchDeblurTest read the
// built-in libraries: start-up must have run. Results: kDeconvTestOk; kDeconvTestUnusableInput
// ("Cannot open file ..." or a kernel picture that sums to 0); kDeconvTestFailed when the sample
// kernels are not built, memory is short, an engine or routine refuses or fails, or a folder or a
// save fails (one message each; nothing is written after a failed deconvolution).
#pragma once

#include "platform/console/tool_arguments.h"

class CImageDeconvolutionEngineTester {
public:
    virtual ~CImageDeconvolutionEngineTester() = default;

    enum DeconvTestResult {
        kDeconvTestOk = 0,
        kDeconvTestUnusableInput = -1,
        kDeconvTestFailed = -2,
    };

    static constexpr const char kFolder1[] = "deconvTest1";
    static constexpr const char kFolder2[] = "deconvTest2";
    static constexpr const char kFolder3[] = "deconvTest3";

    static constexpr const char kFileDeconvUsage[] =
        "Usage: .exe inputImage kernelImage outputImage boundaryType noiseStr localPriorWeight ringingWeight2 "
        "ringingWeight4 ringingWeight8 ringingWeight16\n";
    static constexpr const char kLocalPriorDeconvUsage[] =
        "Usage: pellwick.exe inputImageFile kernelFile outputImageFile boundaryType noiseStr localPriorWeight \n";
    // Both tools' command lines (the 16-bit tool's ringing weights are optional).
    static constexpr console::ArgumentSpec kFileDeconvArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "inputImage"),
        console::Input(console::ArgumentKind::kKernelPicture, "kernelImage"),
        console::Output("outputImage"),
        console::Integer("boundaryType", console::kSmallestInt, console::kLargestInt, "1"),
        console::AnyNumber("noiseStr", "0.01"),
        console::Number("localPriorWeight", 0.0, console::kUnbounded, "1"),
        console::AnyNumber("ringingWeight2", "0"),
        console::AnyNumber("ringingWeight4", "0"),
        console::AnyNumber("ringingWeight8", "0.5"),
        console::AnyNumber("ringingWeight16", "0"),
    };
    static constexpr console::ToolArguments kFileDeconvArguments =
        console::DescribeArguments(kFileDeconvUsage, kFileDeconvArgumentList, 10);
    static constexpr console::ToolArguments kLocalPriorDeconvArguments =
        console::DescribeArguments(kLocalPriorDeconvUsage, kFileDeconvArgumentList, 6);

    static int RunFileDeconvTool(int argc, char** argv);
    static int RunLocalPriorDeconvTool(int argc, char** argv);

    static int RunKernelImageRingingTest();
    static int RunRingingLayerExportTest();
    static int RunLocalPriorTest();
    static int RunLocalPriorTest2();
    static int RunMultiLayerRingingTest();
    static int RunBlindPatchDeblurTest();
    static int RunEmptyTest();
};
