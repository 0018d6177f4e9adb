// Helper for operations that allow their output array to be one of their inputs: the result
// is computed into a temporary and copied over the output only when they alias.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

// Calls compute(destination) with destination = output, or with a temporary of length doubles
// that is then copied into output when output equals input.
template <typename Compute>
void ComputeIntoOutput(double* output, const double* input, size_t length, Compute compute) {
    if (output != input) {
        compute(output);
        return;
    }
    std::vector<double> temporary(length);
    compute(temporary.data());
    std::memcpy(output, temporary.data(), sizeof(double) * length);
}
