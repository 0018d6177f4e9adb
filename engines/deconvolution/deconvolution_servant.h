// Padding of planar images before frequency-domain deconvolution, and cropping after it.
//
// PadForDeconvolution makes every channel even-sized (the last column and row repeated when a
// size is odd) and, with edgePadding set, adds a smooth periodic border of twice the kernel size
// on every side (the edge padder, overlap one kernel size), so that the circular model of the
// engine does not wrap opposite image edges into each other. target receives a new malloc'd
// array of targetWidth x targetHeight x channels values that the caller frees.
// CropDeconvolved copies the centred targetWidth x targetHeight window of every source channel
// (top-left corner ((sourceWidth - targetWidth)/2, (sourceHeight - targetHeight)/2)) into the
// caller's target.
// Results: 0; -1 a null pointer or sizes that do not fit; -4 no memory; or the edge padder's
// failure (a picture smaller than the kernel cannot be padded smoothly), after its message.
#pragma once

struct DeconvPadParams {
    const double* source;
    double* target;
    const double* kernel;  // carried, not read
    int sourceWidth;
    int sourceHeight;
    int channels;
    int targetWidth;
    int targetHeight;
    int kernelWidth;
    int kernelHeight;
    int edgePadding;
};

class CDeconvolutionServant {
public:
    virtual ~CDeconvolutionServant() = default;

    static int PadForDeconvolution(DeconvPadParams* params);
    static int CropDeconvolved(DeconvPadParams* params);
};
