// Blur and deblur with a folder of located kernels (located_kernel_folder.h): the fixed folder
// "kernels/" of the working directory holds "locations.dat" and "kernel%d.dat" (ids from 1). The
// kernels are read with the size of the command line, checked and repaired, and turned into one
// sparse blur matrix over the picture (a location (x, y), one-based from the top-left, is the
// pixel of column x - 1 and row height - y); every channel of the picture is then blurred by it
// or deconvolved with it by the sparse-matrix engine, which borrows the tool's matrix.
//
//   RunBlurDeblurTool blur|deblur input output kernelWidth kernelHeight [weight]
//   RunPaddedDeblurTool deblur input output kernelWidth kernelHeight [weight]
// The command word must be exactly "blur" or "deblur" ("deblur" only for the padded tool); kernel
// sides are whole numbers from 1 (a kernel of more values than a located kernel holds is refused
// with a message). The deblur weight is the number given (any number, 0.002 when absent) divided by
// 200; the engine counts a weight of at most 1e-12 as 1e-12. The padded tool first pads
// every plane smoothly by 3 kernelWidth columns and 3 kernelHeight rows on each side (PadSmooth;
// start-up must have run), deblurs the padded picture with the locations moved by the margins and
// crops the result back; after the output it saves the padded picture as "paddedBlurImage.png" and
// its restoration as "paddedDeluredImage.png". A run that fails leaves none of the three.
// Progress and timing lines ("\t Done. Computational time: %f.\n") go to standard output.
//
// Results: kBlurDeblurOk; kBlurDeblurBadArguments after the usage text (fewer than five arguments,
// or after the line naming a refused argument) or after the message of a kernel size that cannot
// be held; kBlurDeblurUnreadable
// ("Error: Cannot load image %s\n"); kBlurDeblurBadKernels when the folder gives no location
// (missing or empty "locations.dat") or no valid kernel; kBlurDeblurFailed when memory, the matrix,
// the engine, the padding or a save fails (one message each).
//
// RunFixedFolderBlurDeblurTest works on the training folder (CRidededEroroTester::kTrainingFolder):
// 61 x 61 kernels "kernels/kernel%03d.dat" at the locations of "kernels/locations.dat", taken as
// they stand in the file (as zero-based columns and bottom-up rows, without conversion) and without
// repair; the picture "input.jpg" is blurred into "spblurImage1.png" and that deconvolved (weight
// 1e-5) into "spblurRecoverImage1.png", both in the working directory. Results as above.
#pragma once

#include "platform/console/tool_arguments.h"

class CSpVarDeconvTester {
public:
    virtual ~CSpVarDeconvTester() = default;

    enum BlurDeblurResult {
        kBlurDeblurOk = 0,
        kBlurDeblurBadArguments = -1,
        kBlurDeblurUnreadable = -2,
        kBlurDeblurBadKernels = -3,
        kBlurDeblurFailed = -4,
    };

    static constexpr const char* kLocationsFile = "kernels/locations.dat";
    static constexpr const char* kKernelFolder = "kernels";

    static constexpr const char kUsage[] =
        "Usage: blur/deblur inputFilename outputFilename kernelWidth kernelHeight smoothnessParameters \n";
    static constexpr console::ArgumentSpec kBlurDeblurArgumentList[] = {
        console::Choice("command", "blur|deblur", "deblur"),
        console::Input(console::ArgumentKind::kPicture, "inputFilename"),
        console::Output("outputFilename"),
        console::Integer("kernelWidth", 1, console::kLargestInt, "3"),
        console::Integer("kernelHeight", 1, console::kLargestInt, "3"),
        console::AnyNumber("smoothnessParameters", "0.002"),
    };
    static constexpr console::ArgumentSpec kPaddedDeblurArgumentList[] = {
        console::Choice("command", "deblur", "deblur"),
        kBlurDeblurArgumentList[1],
        kBlurDeblurArgumentList[2],
        kBlurDeblurArgumentList[3],
        kBlurDeblurArgumentList[4],
        kBlurDeblurArgumentList[5],
    };
    static constexpr console::ArgumentSpec kKernels[] = {
        console::Input(console::ArgumentKind::kKernelFolder, kKernelFolder),
    };
    static constexpr console::ToolArguments kBlurDeblurArguments =
        console::DescribeArguments(kUsage, kBlurDeblurArgumentList, 5, kKernels);
    static constexpr console::ToolArguments kPaddedDeblurArguments =
        console::DescribeArguments(kUsage, kPaddedDeblurArgumentList, 5, kKernels);

    static int RunBlurDeblurTool(int argc, char** argv);
    static int RunPaddedDeblurTool(int argc, char** argv);
    static int RunFixedFolderBlurDeblurTest();
};
