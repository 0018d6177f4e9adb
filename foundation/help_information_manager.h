// Owner of the usage text of the blind deblurring tool, which the command-word dispatcher prints
// when it is started without a command word.
// GetUsageText copies at most size - 1 characters of the text into destination, terminates it
// with a NUL and returns the number of characters copied (0 for a null destination or size < 1).
#pragma once

class CHelpInformationManager {
public:
    virtual ~CHelpInformationManager() = default;

    static constexpr const char kBlindDeblurUsage[] =
        "usage: deblur imageFile outputFileName kernelWidth kernelHeight multiScaleRatio noiseStr "
        "deblurStrength kCutRatio weight1 weight2 weight3 weight4 weight5 modelUnfitStr\n"
        "example: deblur brenvoBlurImage.png brenvoOut.png 27 19 0.618 0.01 0.2 0.06667 0 0 0 0 0 "
        "7\n";

    static int GetUsageText(char* destination, int size);
};
