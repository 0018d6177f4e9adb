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
// RunHdrKernelEstimationTest estimates a 21 x 21 kernel from "clearu2.hdr" and "bluru2.hdr" in
// the working directory (the sharp picture shrunk by 0.95) and returns 0.
//
// The built-in filter bank must have been started. Results: 0 kernel or picture written; -1 the
// argument list (usage text, or the message of the size, ratio or boundary type that is out of
// range); -2 a picture that cannot be read or two pictures of different sizes; -3 no kernel could
// be estimated, or the output could not be written; the deconvolution's failure. One message per
// failure.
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
