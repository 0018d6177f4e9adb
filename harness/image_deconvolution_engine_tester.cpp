/*
 * Turns a command line into one call of a CDeconvAgent file entry point: the arguments are checked
 * first, then the paths go through as typed and the numbers as parsed.
 */
#include "harness/image_deconvolution_engine_tester.h"

#include <cstdio>

#include "engines/deconvolution/deconv_agent.h"
#include "platform/console/elapsed_timer.h"

int CImageDeconvolutionEngineTester::RunFileDeconvTool(int argc, char** argv) {
    console::ArgumentValues values;
    // Must succeed before argv[1] to argv[3] are touched, since a short command line is refused
    // here.
    if (!values.Read(kFileDeconvArguments, argc, argv)) return -1;
    return CDeconvAgent::DeconvolveImageFiles(argv[1], argv[2], argv[3], static_cast<int>(values.Integer(4)),
                                              values.Number(5), values.Number(6), values.Number(7), values.Number(8),
                                              values.Number(9), values.Number(10));
}

int CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kLocalPriorDeconvArguments, argc, argv)) return -1;
    const console::ElapsedTimer timer;
    const int result = CDeconvAgent::DeconvolveImageFiles16(
        argv[1], argv[2], argv[3], static_cast<int>(values.Integer(4)), values.Number(5), values.Number(6),
        values.Number(7), values.Number(8), values.Number(9), values.Number(10));
    // Printed whether or not the call succeeded; the time includes reading and writing the files.
    std::printf("time cost : %f\n", timer.Seconds());
    return result;
}
