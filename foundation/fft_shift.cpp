/*
 * Rotates each row by half its width into a temporary, placing the row half the height further
 * down, then copies the result out.
 */
#include "foundation/fft_shift.h"

#include <cstdlib>
#include <cstring>
#include <vector>

void FftShift(const double* source, double* destination, int width, int height, int freeSource) {
    if (!source || !destination || width < 1 || height < 1) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const int halfW = width / 2;
    const int halfH = height / 2;
    // For width 5, head is 3 and tail 2: values 0 to 2 land at 2 to 4, values 3 and 4 at 0 and 1.
    const std::size_t head = static_cast<std::size_t>((width + 1) / 2);  // values moving right
    const std::size_t tail = static_cast<std::size_t>(halfW);            // values moving to the start
    std::vector<double> temporary(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const double* row = source + static_cast<std::size_t>(y) * w;
        double* out = temporary.data() + static_cast<std::size_t>((y + halfH) % height) * w;
        std::memcpy(out + halfW, row, head * sizeof(double));
        std::memcpy(out, row + head, tail * sizeof(double));
    }
    std::memcpy(destination, temporary.data(), temporary.size() * sizeof(double));
    if (freeSource == 1 && source != destination) std::free(const_cast<double*>(source));
}
