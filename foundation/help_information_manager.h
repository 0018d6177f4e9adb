// Owner of the usage text of the blind deblurring tool, which the command-word dispatcher prints
// when it is started without a command word.
// GetUsageText copies at most size - 1 characters of the text into destination, terminates it
// with a NUL and returns the number of characters copied (0 for a null destination or size < 1).
#pragma once

class CHelpInformationManager {
public:
    virtual ~CHelpInformationManager() = default;

    static const char* const kBlindDeblurUsage;

    static int GetUsageText(char* destination, int size);
};
