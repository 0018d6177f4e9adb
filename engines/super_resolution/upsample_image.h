// Library entry points that enlarge a planar image with CSRImageEngine3.
//
// Input: channels planes of width x height, one after another; output: channels planes of
// (factor width) x (factor height), allocated by the caller. Results: 0, or the negative result
// of the engine or the edge padder (see sr_image_engine2.h and foundation/deconv_edge_padder.h):
// -1 for a null image or sizes the engine refuses.
#pragma once

#include "engines/super_resolution/sr_image_engine3.h"

// A new engine set up with InitializeDeconvolution(width, height, channels, factor, sigma,
// blend) runs its Upsample (20 deconvolution passes) and is deleted.
int UpsampleImage(const double* input, double* output, int width, int height, int channels, int factor, double sigma,
                  double blend);

// The same with UpsampleWithDeconvolution and the given passes (below 1 means 3).
int UpsampleImageWithPasses(const double* input, double* output, int width, int height, int channels, int factor,
                            double sigma, int passes, double blend);

// Every channel is padded smoothly (PadSmooth) by m = 4 ceil(3 sigma) pixels on each side, with m
// known rows and columns taken from each edge; the padded image is enlarged by
// UpsampleWithDeconvolution with the given passes, and output receives the centre
// (factor width) x (factor height) of every channel, from row and column factor m.
// engine may be null (an engine is then made and deleted here). A caller's engine stays with the
// caller: it is set up for the padded size when it has no deconvolution set-up yet, or when its
// set-up is for another padded size, channel count or factor; otherwise it is used as it is, so
// callers keep sigma and blend the same across the calls that share it.
int UpsampleImageWithPadding(const double* input, double* output, int width, int height, int channels, int factor,
                             double sigma, int passes, double blend, CSRImageEngine3* engine);
