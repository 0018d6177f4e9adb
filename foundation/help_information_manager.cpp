/*
 * Copies the usage text into a caller's buffer, cut to fit.
 */
#include "foundation/help_information_manager.h"

#include <cstring>

int CHelpInformationManager::GetUsageText(char* destination, int size) {
    if (!destination || size < 1) return 0;
    size_t length = std::strlen(kBlindDeblurUsage);
    // One byte is kept for the NUL: size 1 copies nothing and leaves an empty string.
    size_t copied = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(destination, kBlindDeblurUsage, copied);
    destination[copied] = '\0';
    return static_cast<int>(copied);
}
