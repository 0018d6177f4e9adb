#include "platform/fft/fft_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr std::size_t kAlignment = 64;
// Blocks from this size on are aligned to, and advised as, transparent huge pages: filling a
// fresh multi-megabyte plane then costs a few page faults instead of one per 4 KiB, which on
// some machines is most of the time a large read or the first pass over a new plane takes.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeFrom = std::size_t(4) << 20;

}  // namespace

void* FftMalloc(std::size_t bytes) {
    void* block = nullptr;
    const bool huge = bytes >= kHugeFrom;
    if (posix_memalign(&block, huge ? kHugePage : kAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    if (huge) madvise(block, bytes, MADV_HUGEPAGE);  // advice only: refusal changes nothing
    return block;
}

void FftFree(void* block) { std::free(block); }
