// Tools over Radiance .hdr picture pairs: the blur kernel between a blurred and a sharp picture
// of one scene, written as a kernel picture (stretched so its smallest value is black and its
// largest white).
//
//   RunHdrKernelTool            blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight
//                               clearImageResizeRatio outKernelFilename   (the sharp picture shrunk)
//   RunHdrKernelToolBlurResize  ... blurImageResizeRatio ...              (the blurred picture shrunk)
//
// RunHdrDeconvTool restores a Radiance picture with a kernel picture and writes a Radiance picture:
//
//   RunHdrDeconvTool  inputBlurHDRImage kernelFile outputHDRImage boundaryType globalWeight
//                     localWeight   (more than six arguments: the usage text, then the first six)
//
// RunHdrKernelEstimationTest estimates a 21 x 21 kernel from "clearu2.hdr" and "bluru2.hdr" (read
// in this order) in the working directory (the sharp picture shrunk by 0.95) and writes nothing.
//
// Kernel sides are whole numbers from 1 (a kernel too large for the shrunk picture is refused by
// the estimate), ratios within (0, 1] (0 would shrink the picture to no pixel), boundaryType 0 or
// 1, globalWeight any number (globalWeight / 2000 is the deconvolution weight: at most 1e-12 counts
// as 1e-12) and localWeight, the local prior's weight, at least 0. The built-in filter bank must
// have been started. Results: 0 kernel or picture written (or, for the experiment, estimated); -1
// the argument list (usage text, or the line naming the refused argument and the usage text); -2 a
// picture that cannot be read ("Cannot open the blur HDR image %s.", "Cannot open the clear HDR
// image %s.") or two pictures of different sizes (the estimator's lines with both sizes, then, for
// the picture read second, "The clear HDR image %s is not of the size of the blur HDR image %s." or
// the same with the kinds exchanged); -3 no kernel could be estimated, or the output could not be
// written; the deconvolution's failure. One message per failure.
#pragma once

#include "platform/console/tool_arguments.h"

class COFKernelEstimatorTester {
public:
    virtual ~COFKernelEstimatorTester() = default;

    enum HdrToolResult {
        kHdrToolOk = 0,
        kHdrToolBadArguments = -1,
        kHdrToolUnreadablePicture = -2,
        kHdrToolNoKernel = -3,
    };

    static constexpr const char kKernelToolUsage[] =
        "Usage: .exe blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight clearImageResizeRatio "
        "outKernelFilename \n";
    static constexpr const char kKernelToolBlurResizeUsage[] =
        "Usage: .exe blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight blurImageResizeRatio "
        "outKernelFilename \n";
    static constexpr const char kDeconvToolUsage[] =
        "Usage: .exe inputBlurHDRImage kernelFile outputHDRImage boundaryType globalWeight localWeight\n";
    // A ratio shrinks a picture to trunc(side x ratio) pixels a side: at 0, to none.
    static constexpr const char kNoPixelAtRatioZero[] = "a ratio of 0 shrinks the picture to no pixel";
    static constexpr console::ArgumentSpec kKernelToolArgumentList[] = {
        console::Input(console::ArgumentKind::kRadiancePicture, "blurHDRImageFile", console::kSizeBound),
        console::Input(console::ArgumentKind::kRadiancePicture, "clearHDRImageFile", console::kSizeBound),
        console::Integer("kernelWidth", 1, console::kLargestInt, "5"),
        console::Integer("kernelHeight", 1, console::kLargestInt, "5"),
        console::Number("clearImageResizeRatio", 0.0, 1.0, "0.9", console::kOpenLow, kNoPixelAtRatioZero),
        console::Output("outKernelFilename"),
    };
    static constexpr console::ArgumentSpec kKernelToolBlurResizeArgumentList[] = {
        kKernelToolArgumentList[0],
        kKernelToolArgumentList[1],
        kKernelToolArgumentList[2],
        kKernelToolArgumentList[3],
        console::Number("blurImageResizeRatio", 0.0, 1.0, "0.9", console::kOpenLow, kNoPixelAtRatioZero),
        kKernelToolArgumentList[5],
    };
    static constexpr console::ArgumentSpec kDeconvToolArgumentList[] = {
        console::Input(console::ArgumentKind::kRadiancePicture, "inputBlurHDRImage"),
        console::Input(console::ArgumentKind::kKernelPicture, "kernelFile"),
        console::Output("outputHDRImage", console::ArgumentKind::kRadianceOutput),
        console::Integer("boundaryType", 0, 1, "1"),
        console::AnyNumber("globalWeight", "0.01"),
        console::Number("localWeight", 0.0, console::kUnbounded, "1"),
    };
    static constexpr console::ToolArguments kKernelToolArguments =
        console::DescribeArguments(kKernelToolUsage, kKernelToolArgumentList, 6);
    static constexpr console::ToolArguments kKernelToolBlurResizeArguments =
        console::DescribeArguments(kKernelToolBlurResizeUsage, kKernelToolBlurResizeArgumentList, 6);
    static constexpr console::ToolArguments kDeconvToolArguments =
        console::DescribeArguments(kDeconvToolUsage, kDeconvToolArgumentList, 6);

    static int RunHdrKernelTool(int argumentCount, char** arguments);
    static int RunHdrKernelToolBlurResize(int argumentCount, char** arguments);
    static int RunHdrDeconvTool(int argumentCount, char** arguments);
    static int RunHdrKernelEstimationTest();
    // Two entries that do nothing and return 0.
    static int RunEmptyEntry1();
    static int RunEmptyEntry2();
};
