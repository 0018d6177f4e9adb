#include "foundation/help_information_manager.h"

#include <cstring>

const char* const CHelpInformationManager::kBlindDeblurUsage =
    "usage: deblur imageFile outputFileName kernelWidth kernelHeight multiScaleRatio noiseStr "
    "deblurStrength kCutRatio weight1 weight2 weight3 weight4 weight5 modelUnfitStr\n"
    "example: deblur brenvoBlurImage.png brenvoOut.png 27 19 0.618 0.01 0.2 0.06667 0 0 0 0 0 "
    "7\n";

int CHelpInformationManager::GetUsageText(char* destination, int size) {
    if (!destination || size < 1) return 0;
    size_t length = std::strlen(kBlindDeblurUsage);
    size_t copied = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(destination, kBlindDeblurUsage, copied);
    destination[copied] = '\0';
    return static_cast<int>(copied);
}
