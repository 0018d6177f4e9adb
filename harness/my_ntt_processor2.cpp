/*
 * Runs a direct-sum transform either on a caller's array or on a stored input. Init or
 * InitWithInput must come first; both buffers then exist together until Release.
 */
#include "harness/my_ntt_processor2.h"

#include <algorithm>
#include <cstring>

#include "harness/ntt_direct_sum.h"

int CMyNTTProcessor2::Init(int m, int n, int a) {
    Release();
    if (n < 1 || m < 2) return -1;
    MallocArray<int> input = AllocateMallocArray<int>(static_cast<size_t>(n));
    MallocArray<int> output = AllocateMallocArray<int>(static_cast<size_t>(n));
    // Nothing is stored until both buffers exist, so one failed allocation cannot leave the object
    // half set up.
    if (!input || !output) return -1;
    std::fill(input.get(), input.get() + n, 0);
    std::fill(output.get(), output.get() + n, 0);
    input_ = std::move(input);
    output_ = std::move(output);
    modulus_ = m;
    length_ = n;
    root_ = a;
    return 0;
}

int CMyNTTProcessor2::InitWithInput(const int* data, int m, int n, int a) {
    const int result = Init(m, n, a);
    if (result < 0) return result;
    // With null data the input keeps the zeros from Init, and the caller may fill it through
    // Input() before TransformInput.
    if (data) std::memcpy(input_.get(), data, sizeof(int) * static_cast<size_t>(n));
    return 0;
}

int CMyNTTProcessor2::Transform(const int* input) {
    if (!output_ || !input) return -2;
    ComputeNttDirectSum(input, output_.get(), length_, root_, modulus_);
    return 0;
}

// Uses the same output buffer as Transform, so each call overwrites the previous result.
int CMyNTTProcessor2::TransformInput() { return CheckInput() < 0 ? -2 : Transform(input_.get()); }

int CMyNTTProcessor2::CheckInput() const { return input_ ? 0 : -2; }

int CMyNTTProcessor2::Release() {
    input_.reset();
    output_.reset();
    modulus_ = length_ = root_ = 0;
    return 0;
}
