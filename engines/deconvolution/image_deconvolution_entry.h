// Non-blind deconvolution of whole planar images (one or three channels) by a blur kernel: every
// channel padded (to even size, and with a smooth periodic border when boundaryType is not 0),
// deconvolved by the high-order prior engine (local prior 15 x 15, variance 0.000144, disk 9;
// natural prior 0.0001, 0.5, 1.0) and cropped back; ringing layers; and two file drivers.
//
// Deconvolve works on copies of the record and the kernel. A 19 x 7 kernel close to the built-in
// reference kernel (sum of absolute differences below 3 after scaling it to the reference's sum)
// is blended with the built-in 20 x 7 replacement kernel; every kernel then gets a one-sample
// border of zeros. Mode 1 deconvolves the channels, mode 2 also re-estimates the kernel from a
// first, smoother pass; any other mode leaves output as it is and returns 0.
//
// Padding across calls (padMode): PadReuse (129) takes the record's paddedImage (copied, not
// adopted); PadComputeAndKeep (130) pads and hands a new copy back in paddedImage,
// paddedWidth and paddedHeight (the caller frees it); PadReuseAndKeep (131) as 129 with the three
// fields written back; other values pad and discard. A caller that deconvolves one image at
// several weights pads once with 130 and reuses it with 129.
//
// A ringing layer is the edge-preserving smoothing (cross bilateral filter, sigmas 3 and 0.2,
// guided by itself) of (result at weight x factor - result) / 2 + 0.5, then (layer - 0.5) x 4.
//
// File drivers: the 8-bit one reads the picture (three planes for colour pictures, one for grey)
// and the kernel picture (first plane / 255, normalised to unit sum and cropped to the bounding
// box of its values above max / 255), deconvolves, subtracts the ringing layers of factors 2, 4,
// 8 and 16 whose weights are not within 1e-10 of 0 and saves (colour, or grey in plain mode) in
// the format of the output name's ending. The 16-bit one reads the picture through the 16-bit
// path, normalises the kernel without cropping and always writes 16-bit PNG data. Both print a
// timing line per stage (padding, each channel's deconvolution, each layer's smoothing, saving).
//
// Results: 0; -1 an unreadable picture or kernel ("Cannot load image %s" / "Cannot load kernel
// image %s"), a null or mis-sized record; -2 a kernel that cannot be normalised (all black, sum
// 0) or is larger than the padded image; -3 a save that failed (after the save's own message);
// -4 no memory; or the failure of the padder or engine. One message per failure.
#pragma once

#include <vector>

enum PadMode : int {
    PadReuse = 129,
    PadComputeAndKeep = 130,
    PadReuseAndKeep = 131,
};

struct NonBlindDeconvParams {
    const double* input;
    double* output;
    const double* kernel;
    int width;
    int height;
    int channels;
    int kernelWidth;
    int kernelHeight;
    double weight;
    double localPriorWeight;
    int boundaryType;
    double* paddedImage;
    int paddedWidth;
    int paddedHeight;
    int padMode;
};

constexpr int kDeconvFileNameSize = 256;

struct DeconvFileParams {
    char inputFile[kDeconvFileNameSize];
    char kernelFile[kDeconvFileNameSize];
    char outputFile[kDeconvFileNameSize];
    double weight;
    double localPriorWeight;
    double ringingWeights[4];  // layers of factors 2, 4, 8 and 16
    int boundaryType;
};

// What the deconvolutions of one image can share, for the drivers that deconvolve it several
// times (at several weights, or before and after refining the kernel). A smooth-region map
// depends only on the padded plane, the kernel's size and the local-prior parameters (fixed
// here), so the first deconvolution of a set of padded planes keeps each channel's map and every
// later one of the same padded planes with a kernel of the same size takes it instead of
// computing it again: the results are those of computing it each time. A share belongs to one
// set of padded planes; the sizes it was filled for guard against another set. With
// progressLabel set, every padding and every channel's deconvolution prints a timing line
// ("<label>: channel 1 of 3...\t Done. Computational time %f.\n").
struct ChannelDeconvolutionShare {
    std::vector<std::vector<double>> maps;  // one per channel once filled
    int paddedWidth = 0;
    int paddedHeight = 0;
    int kernelWidth = 0;
    int kernelHeight = 0;
    const char* progressLabel = nullptr;
};

// Copies name into a name field; false (field emptied, message printed) when it is null or does
// not fit with its terminating zero.
bool CopyDeconvFileName(char (&field)[kDeconvFileNameSize], const char* name);

class CImageDeconvolutionEntry {
public:
    virtual ~CImageDeconvolutionEntry() = default;

    static int Deconvolve(NonBlindDeconvParams* params, int mode);
    static int DeconvolveChannels(NonBlindDeconvParams* params);
    static int DeconvolveWithKernelRefinement(NonBlindDeconvParams* params);
    // layer: width x height x channels values; params->output must hold the plain result.
    static int ComputeRingingLayer(const NonBlindDeconvParams* params, double factor, double* layer);
    static int ComputeRingingLayerOfPair(const double* a, const double* b, int width, int height, double* layer);
    static int DeconvolveImageFiles(const DeconvFileParams* params, int mode);
    static int DeconvolveImageFiles16(const DeconvFileParams* params, int mode);

    // The operations above with a share (null: none). ComputeRingingLayer's record here keeps a
    // padding computed for PadComputeAndKeep, as DeconvolveChannels does (the caller frees it).
    static int Deconvolve(NonBlindDeconvParams* params, int mode, ChannelDeconvolutionShare* share);
    static int DeconvolveChannels(NonBlindDeconvParams* params, ChannelDeconvolutionShare* share);
    static int DeconvolveWithKernelRefinement(NonBlindDeconvParams* params, ChannelDeconvolutionShare* share);
    static int ComputeRingingLayer(NonBlindDeconvParams* params, double factor, double* layer,
                                   ChannelDeconvolutionShare* share);

    // What the file drivers compute between reading and saving: output = Deconvolve(record, mode)
    // minus ringingWeights[k] x the ringing layer of factor 2, 4, 8, 16 for every k whose weight
    // is not within 1e-10 of 0 (in order of k, once all layers are made). Each layer deconvolves
    // the record's kernel as given; they pad once between them (PadComputeAndKeep, then
    // PadReuse) and share the smooth-region maps. The record's padding fields are not used. With
    // progress, a timing line per padding, channel and layer smoothing. Deconvolve's result, or a
    // failure.
    static int DeconvolveAndRemoveRinging(const NonBlindDeconvParams* record, int mode, const double ringingWeights[4],
                                          bool progress);

    // The kernel Deconvolve gives the engine: the built-in substitution for a 19 x 7 kernel close
    // to the reference, then a one-sample zero border. 0; -2 for a 19 x 7 kernel whose sum cannot
    // be divided by (with a message); -4 no memory.
    static int PrepareKernel(const double* kernel, int kernelWidth, int kernelHeight, std::vector<double>* prepared,
                             int* preparedWidth, int* preparedHeight);

    // The built-in 19 x 7 reference kernel (8-bit values, sum 3585) and 20 x 7 replacement kernel.
    static const double kReferenceKernel[19 * 7];
    static const double kReplacementKernel[20 * 7];
};
