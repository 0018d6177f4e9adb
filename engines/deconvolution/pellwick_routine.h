// A multi-pass deconvolution over any deconvolution engine whose blur model is set: deconvolve
// with a large weight, re-blur the result, smooth the residual with a cross bilateral filter
// guided by the re-blurred image, deconvolve a corrected plane again, and repeat with a weight
// that shrinks by a constant factor per pass down to the caller's weight.
//
// Run: observed and output are planar images of width x height x channels doubles (output is
// the caller's and receives the last pass). The engine must be initialised for width x height
// and hold its blur; only its SetInput, Deconvolve, GetResult and Reconvolve are used. With
// iterations n the passes deconvolve at weight * factor^(n - 1) (the first pass and pass 0),
// then weight * factor^(n - 2), ..., weight; the correction gain runs 2, 1, 0.5, ... with
// alternating sign. It prints its progress ("Entering Pellwick Routine...", one "Deconving
// Channel %d..." per channel and pass, "Iteration - %d finished." per pass) and writes its
// intermediate results into the working directory: "mid.png" after the first pass and after
// every pass, "midReconv.png" (the re-blurred image) in every pass; a failed write is reported
// by the save itself and does not stop the routine.
//
// On return the engine's input is plane channels - 1 of observed again (never one of the
// routine's work images, which it frees), so an engine that keeps the caller's plane stays
// usable as long as observed lives.
//
// Results: 0; -1 for a null observed image, engine or output (nothing printed or written); -2
// for sizes below 1 or beyond int counts; -3 when memory for the work images runs out; -4 when
// the engine or the filter fails. Every failure after the null checks is reported by a printed line.
#pragma once

#include "engines/deconvolution/deconv_engine.h"

constexpr int kPellwickOk = 0;
constexpr int kPellwickNullArgument = -1;
constexpr int kPellwickBadSize = -2;
constexpr int kPellwickNoMemory = -3;
constexpr int kPellwickStepFailed = -4;

class CPellwickRoutine {
public:
    virtual ~CPellwickRoutine();

    static int Run(const double* observed, int width, int height, int channels, CIVirDeconvEngine* engine,
                   double* output, double weight, int iterations, double factor);
};
