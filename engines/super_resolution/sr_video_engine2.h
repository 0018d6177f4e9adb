// The second video super-resolution engine: the scheme of CSRResampledLumaEngine applied to
// each frame, with fewer rounds (factor 2: 2 rounds without pull-back; factor 4: 8 rounds with
// it; any other factor 2 rounds with it), every deconvolution at the fixed weight 0.00002 (the
// weight field is stored but not used), no diagnostic pictures, and the correction ending each
// round always pulling towards the resampled luminance. Prints "time cost: %f\n" per picture.
#pragma once

#include "engines/super_resolution/frame_sequence.h"
#include "engines/super_resolution/sr_resampled_luma_engine.h"

class CSRVideoEngine2 : public CSRResampledLumaEngine {
public:
    // reference and useReference are not read.
    int UpsampleImage(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                      const imaging::Picture* reference, int useReference) override;

    // Every frame of the sequence enlarged with 'B' (RunFrameSequence; references are loaded but
    // not used). kSRNotReady for an engine not initialised; otherwise the loop's result.
    int ProcessFrameSequence(const FrameSequenceParams* params);
};
