// Tools over Radiance .hdr picture pairs: the blur kernel between a blurred and a sharp picture
// of one scene, written as a kernel picture (stretched so its smallest value is black and its
// largest white).
//
//   RunHdrKernelTool            blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight
//                               clearImageResizeRatio outKernelFilename   (the sharp picture shrunk)
//   RunHdrKernelToolBlurResize  ... blurImageResizeRatio ...              (the blurred picture shrunk)
//
// The built-in filter bank must have been started. Results: 0 kernel written; -1 the argument
// list (usage text, or the message of the size or ratio that is out of range); -2 a picture that
// cannot be read or two pictures of different sizes; -3 no kernel could be estimated, or the
// kernel picture could not be written. One message per failure.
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
};
