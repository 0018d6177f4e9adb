// Fixed experiments on the non-blind deconvolution entry point CDeconvAgent::Deconvolve, and the
// 24-bit BMP helpers they read and write with.
//
// BMP planes: three planes R, G, B of width x height doubles (byte / 255), sample (x, y) at
// y x width + x with y = 0 the TOP row of the picture (the opposite of the planar image files'
// order); image and kernel are read alike, so they agree, and a result written back stays upright.
//   ReadBmpPlanes   the planes of a BMP file (a new malloc'd buffer, freed by the caller with
//                   free), or null: "Cannot open file %s" when it cannot be opened, the reader's
//                   message when it is no readable 24-bit BMP.
//   ReadBmpKernel   the red plane of a BMP file divided by its sum (width x height, the caller
//                   frees it), or null: as ReadBmpPlanes, or (one message) when the red values
//                   sum to 0.
//   WriteBmpPlanes  writes the three planes as a 24-bit BMP, each sample as trunc(clamp(v, 0, 1)
//                   x 255), through a temporary file renamed into place; 0, or -1 after one
//                   message when a sample is not a finite number (nothing is written then) or
//                   the file cannot be created or written.
//
// Every experiment deconvolves with noiseStr 0.02 and boundary type 1 (smooth padding):
//   RunSampleKernelDeconvTest  "dcvAgentIn1.png" of the working directory (three planes for a
//                              colour picture, one for a grey one) by sample kernel 1 (21 x 9),
//                              local-prior weight 20.0; prints "time cost : %f\n" and saves
//                              "dcvAgentOut1.png". The sample kernels must have been built
//                              (start-up).
//   RunBmpDeconvTest           "brenvoBlurImage.bmp" by the kernel "brenvoOutKernel.bmp", both
//                              in the folder kBmpFolder of the working directory, local-prior
//                              weight 2.0; writes kBmpFolder/"outputTest1.bmp".
//   RunBmpFileDeconvTest       "test6.bmp" by "kernel6.bmp" of the working directory, local-prior
//                              weight 2.0; prints "time cost : %f\n" and writes
//                              kBmpFolder/"outputTest1.bmp" (the folder is created when missing).
// The two BMP experiments print "Test non-blind deconvolution library...\n" first and "Done.\n"
// when they have written their result.
//
// Results of the experiments: 0; kAgentTestUnusableInput when a picture or kernel cannot be read
// or used (one message); kAgentTestFailed when the sample kernels are not built, memory is short,
// or the deconvolution, the folder or the save fails (one message each; nothing is written after
// a failed deconvolution).
#pragma once

class CDeconvAgentTester {
public:
    virtual ~CDeconvAgentTester() = default;

    enum AgentTestResult {
        kAgentTestOk = 0,
        kAgentTestUnusableInput = -1,
        kAgentTestFailed = -2,
    };

    static constexpr const char kBmpFolder[] = "deconvAgentTest";
    static constexpr int kSampleKernel = 1;

    static double* ReadBmpPlanes(const char* path, int* width, int* height);
    static double* ReadBmpKernel(const char* path, int* width, int* height);
    static int WriteBmpPlanes(const double* planes, int width, int height, const char* path);

    static int RunSampleKernelDeconvTest();
    static int RunBmpDeconvTest();
    static int RunBmpFileDeconvTest();
};
