// Ownership of arrays that come from malloc or calloc, and of the FFT allocator's blocks (which
// free() also releases): a unique_ptr that frees its array when it goes out of scope, so a
// function that takes such an array from a callee never frees it by hand.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/fft/fft_memory.h"

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using MallocArray = std::unique_ptr<T[], FreeDeleter>;

// Frees an array held by a plain pointer and clears the pointer, so a second call does nothing.
template <class T>
void FreeArray(T*& p) {
    std::free(p);
    p = nullptr;
}

// count elements (uninitialised) from the aligned allocator, whose blocks free() releases and
// whose large blocks fill with few page faults; null when memory is short or the size overflows.
template <class T>
MallocArray<T> AllocateMallocArray(std::size_t count) {
    return MallocArray<T>(FftMallocArray<T>(count));
}
