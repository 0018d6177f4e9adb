// Polyphase routines: an image split into its four half-size phases, phases put back together,
// and the doubled image restored by deconvolution, optionally blended with a per-pixel weight map.
//
// The four phases of a width x height image (even sizes) are half-size images in the order
// 0 = even x, even y; 1 = odd x, even y; 2 = even x, odd y; 3 = odd x, odd y (rows in buffer
// order). A phase set holds the four phases one after another, each with all channel planes of
// (width/2) x (height/2) values; images are channel planes one after another, row-major. Output
// buffers are allocated by the caller.
//
// The restorations deconvolve every channel with CImageDeconvolutionEngine and the Gaussian of
// standard deviation sigma and 2 floor(3 sigma) + 1 samples a side; their filtering is the same
// Gaussian, edges clamped, correlation. spare is not read.
//
// Results: kPhaseOk (0); kPhaseBadArguments (-1) a null pointer, a size or channel count below 1,
// odd sizes for the split (with a message), or a Gaussian larger than the doubled image;
// kPhaseNoMemory (-3).
#pragma once

constexpr int kPhaseOk = 0;
constexpr int kPhaseBadArguments = -1;
constexpr int kPhaseNoMemory = -3;

// Each channel filtered by the 7 x 7 Gaussian of standard deviation 1.08 (edges clamped,
// correlation), then split into the phase set.
int BlurAndSplitPhases(const double* input, double* phases, int width, int height, int channels);

// output (channels planes of 2 halfWidth x 2 halfHeight) cleared, then phase p's value (c, x, y)
// written to (c, 2x + p mod 2, 2y + p div 2).
int InterleavePhases(const double* phases, double* output, int halfWidth, int halfHeight, int channels);

// Interleave, then every channel replaced by its deconvolution at weight 0.00001.
int UpsamplePhasesByDeconvolution(const double* phases, double* output, int halfWidth, int halfHeight, int channels,
                                  double spare, double sigma);

// S = the interleaved phases; output starts as S. Five passes of deconvolution at weight
// 0.00001; after each of the first four, output = 0.4 B + 0.6 S with B the filtered output.
int UpsamplePhasesIteratively(const double* phases, double* output, int halfWidth, int halfHeight, int channels,
                              double spare, double sigma);

// S = the interleaved phases, M = the interleaved weight phases (per-pixel weights, nominally
// 0 ... 1); output starts as S. Seven passes: P = output; every channel deconvolved at weight
// 0.000025; after each of the first six, B = the filtered output, the first plane of the error
// map (B - P) 4 + 0.5 saved as the grey picture "velmora/errorMap%02d.png" (01 ... 06; the folder
// is made under the working directory; a folder or picture that cannot be written is reported
// and the restoration goes on), and output = (1 - M) B + M S.
int UpsampleWithErrorMapBlending(const double* phases, const double* weightPhases, double* output, int halfWidth,
                                 int halfHeight, int channels, double spare, double sigma);
