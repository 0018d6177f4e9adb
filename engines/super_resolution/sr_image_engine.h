// Single-image super-resolution of a colour picture by 2 or 4 (the scheme of
// CSRResampledLumaEngine): factor 2 runs 20 rounds without pull-back, factor 4 runs 8 rounds
// with it, any other factor 20 rounds with it; every deconvolution uses the engine's weight,
// the luminance after every round but the last is left as "output_itry_%d.png" (1, 2, ...) in
// the working directory, and with useReference 1 the correction ending each round pulls towards
// the reference picture's luminance (outWidth x outHeight). Prints "time cost: %f\n".
#pragma once

#include "engines/super_resolution/sr_resampled_luma_engine.h"

class CSRImageEngine : public CSRResampledLumaEngine {
public:
    // A reference is read only when useReference is 1; it must then be given and be of the
    // output size (otherwise kSRNotReady, respectively kSRWrongSize with a message).
    int UpsampleImage(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                      const imaging::Picture* reference, int useReference) override;
};
