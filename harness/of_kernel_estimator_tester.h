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
// The built-in filter bank must have been started. Results: 0 kernel or picture written (or, for
// the experiment, estimated); -1 the argument list (usage text, or the message of the size, ratio
// or boundary type that is out of range); -2 a picture that cannot be read ("Cannot open the blur
// HDR image %s.", "Cannot open the clear HDR image %s.") or two pictures of different sizes (the
// estimator's lines with both sizes, then, for the picture read second, "The clear HDR image %s
// is not of the size of the blur HDR image %s." or the same with the kinds exchanged); -3 no kernel could be estimated,
// or the output could not be written; the deconvolution's failure. One message per failure.
#pragma once

class COFKernelEstimatorTester {
public:
    virtual ~COFKernelEstimatorTester() = default;

    enum HdrToolResult {
        kHdrToolOk = 0,
        kHdrToolBadArguments = -1,
        kHdrToolUnreadablePicture = -2,
        kHdrToolNoKernel = -3,
    };

    static int RunHdrKernelTool(int argumentCount, char** arguments);
    static int RunHdrKernelToolBlurResize(int argumentCount, char** arguments);
    static int RunHdrDeconvTool(int argumentCount, char** arguments);
    static int RunHdrKernelEstimationTest();
    // Two entries that do nothing and return 0.
    static int RunEmptyEntry1();
    static int RunEmptyEntry2();
};
