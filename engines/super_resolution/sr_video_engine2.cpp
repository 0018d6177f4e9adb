/*
 * Chooses the number of rounds and the pull-back flag from the enlargement factor, passes them to
 * the inherited RunScheme for one picture, and sends each frame of a sequence through that same
 * call.
 */
#include "engines/super_resolution/sr_video_engine2.h"

int CSRVideoEngine2::UpsampleImage(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                                   const imaging::Picture*, int) {
    constexpr double kFrameWeight = 0.00002;
    LumaSchedule schedule{2, true, kFrameWeight, false};
    if (factor == 2) schedule = LumaSchedule{2, false, kFrameWeight, false};
    if (factor == 4) schedule = LumaSchedule{8, true, kFrameWeight, false};
    return RunScheme(input, output, interpolation, nullptr, schedule);
}

int CSRVideoEngine2::ProcessFrameSequence(const FrameSequenceParams* params) {
    // Tested before the loop is entered, so an engine without its deconvolver starts no sequence.
    if (!deconvolver) return kSRNotReady;
    return RunFrameSequence(
        params, width, height, outWidth, outHeight,
        [this](const imaging::Picture& input, const imaging::Picture* reference, imaging::Picture* output) {
            return UpsampleImage(&input, output, 'B', reference, 1);
        });
}
