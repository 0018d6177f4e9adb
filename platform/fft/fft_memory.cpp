#include "platform/fft/fft_memory.h"

#include <cstdlib>

void* FftMalloc(std::size_t bytes) {
    constexpr std::size_t kAlignment = 64;
    void* block = nullptr;
    if (posix_memalign(&block, kAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    return block;
}

void FftFree(void* block) { std::free(block); }
