// Finite samples: pictures are saved only when every sample they write is a finite number. NaN or
// infinity in a picture is the sign of a computation that went wrong, which a save would otherwise
// hide as black or white pixels and report as success.
#pragma once

#include <cstdint>

// The index of the first of count samples that is NaN or infinite, or -1 when there is none (or
// samples is null).
int64_t FirstNonFiniteSample(const double* samples, int64_t count);
