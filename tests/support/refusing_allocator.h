// A child program whose allocator refuses every block larger than a size, as on a machine whose
// memory is nearly gone: malloc and its kin return null, operator new throws std::bad_alloc, and
// smaller blocks are served as usual.
//
// RefusingAllocator gives the environment additions for RunWithLimits (limited_run.h). A plain build
// preloads the library made of refusing_allocator.cpp; an AddressSanitizer build, whose own
// allocator must come first in the program, sets that allocator's options instead, after
// sanitizerOptions (the ASAN_OPTIONS the test wants otherwise). bytes is a whole number of MiB.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/address_space_limit.h"

inline std::vector<std::pair<std::string, std::string>> RefusingAllocator(int64_t bytes,
                                                                          const std::string& sanitizerOptions) {
    if (kAddressSanitizerBuild)
        return {{"ASAN_OPTIONS", sanitizerOptions + ":allocator_may_return_null=1:max_allocation_size_mb=" +
                                     std::to_string(bytes >> 20)}};
#ifdef REFUSING_ALLOCATOR_LIBRARY
    return {{"LD_PRELOAD", REFUSING_ALLOCATOR_LIBRARY}, {"REFUSE_BLOCKS_OVER", std::to_string(bytes)}};
#else
    return {};
#endif
}
