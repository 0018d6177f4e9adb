#include "harness/image_deconvolution_engine_tester.h"

#include <cstdio>
#include <cstdlib>

#include "engines/deconvolution/deconv_agent.h"
#include "platform/console/elapsed_timer.h"

int CImageDeconvolutionEngineTester::RunFileDeconvTool(int argc, char** argv) {
    if (argc < 11) {
        std::printf(
            "Usage: .exe inputImage kernelImage outputImage boundaryType noiseStr localPriorWeight ringingWeight2 "
            "ringingWeight4 ringingWeight8 ringingWeight16\n");
        return -1;
    }
    return CDeconvAgent::DeconvolveImageFiles(argv[1], argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]),
                                              std::atof(argv[6]), std::atof(argv[7]), std::atof(argv[8]),
                                              std::atof(argv[9]), std::atof(argv[10]));
}

int CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool(int argc, char** argv) {
    if (argc < 7) {
        std::printf(
            "Usage: pellwick.exe inputImageFile kernelFile outputImageFile boundaryType noiseStr localPriorWeight \n");
        return -1;
    }
    const int boundaryType = std::atoi(argv[4]);
    const double noiseStr = std::atof(argv[5]);
    const double localPriorWeight = std::atof(argv[6]);
    const console::ElapsedTimer timer;
    double ringing[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k)
        if (argc > 7 + k) ringing[k] = std::atof(argv[7 + k]);
    const int result =
        CDeconvAgent::DeconvolveImageFiles16(argv[1], argv[2], argv[3], boundaryType, noiseStr, localPriorWeight,
                                             ringing[0], ringing[1], ringing[2], ringing[3]);
    std::printf("time cost : %f\n", timer.Seconds());
    return result;
}
