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
// started and print "time cost : %f" after the routine.
//
// Results: 0 written; -1 a short command line (the usage text), a ratio below 0.49, a kernel or
// ratio that gives no level; -2 an unreadable picture; the routine's failure ("error in running
// deblur." then nothing is written); -3 a picture or kernel that could not be saved. One message
// per failure.
#pragma once

#include "engines/blind_deblurring/image_deblur_engine.h"

class CImageDeblurEngineTester {
public:
    virtual ~CImageDeblurEngineTester() = default;

    // The record's settings from the command line, with the defaults for absent elements (the
    // picture, sizes and buffers are left to the caller). 0, or -1 after the usage text or the
    // message of a ratio below 0.49 or of settings that give no level.
    static int ReadDeblurToolArguments(int argc, char** argv, BlindDeblurParams* params);

    static int RunDeblurTool(int argc, char** argv);
    static int RunVersionedDeblurTool(int argc, char** argv);
};
