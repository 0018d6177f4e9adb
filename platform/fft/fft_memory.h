// The one allocator for FFT buffers and for arrays that leave their function aligned for FFTs.
//
// Blocks are aligned to 64 bytes (enough for every vector unit FFTW uses) and come from
// posix_memalign, so the plain C free() releases them: callers that receive such an array free
// it like any other. FftMalloc returns null when the memory is not available; a request of
// zero bytes still returns a distinct block.
#pragma once

#include <cstddef>

void* FftMalloc(std::size_t bytes);
void FftFree(void* block);

// Typed form: count elements of T, null on failure or when count * sizeof(T) overflows.
template <class T>
T* FftMallocArray(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(FftMalloc(count * sizeof(T)));
}
