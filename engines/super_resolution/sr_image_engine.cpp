/*
 * Picks the round schedule for the factor and hands the work to RunScheme of the base class,
 * passing the reference on only when useReference is 1.
 */
#include "engines/super_resolution/sr_image_engine.h"

#include <cstdio>

int CSRImageEngine::UpsampleImage(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                                  const imaging::Picture* reference, int useReference) {
    if (useReference == 1 && !reference) {
        std::printf("No reference picture was given.\n");
        return kSRNotReady;
    }
    // Stands for factors other than 2 and 4, such as 3.
    LumaSchedule schedule{20, true, weight, true};
    if (factor == 2) schedule = LumaSchedule{20, false, weight, true};
    if (factor == 4) schedule = LumaSchedule{8, true, weight, true};
    return RunScheme(input, output, interpolation, useReference == 1 ? reference : nullptr, schedule);
}
