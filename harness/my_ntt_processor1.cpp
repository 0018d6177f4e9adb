/*
 * Keeps the parameters and output of a direct-sum transform together with an inverse table. Init
 * must succeed before Transform; the transform itself uses only the root and modulus and does not
 * read the table.
 */
#include "harness/my_ntt_processor1.h"

#include <algorithm>

#include "harness/im_inv_lookup_table_manager.h"
#include "harness/ntt_direct_sum.h"

int CMyNTTProcessor1::Init(int m, int n, int a) {
    // Releasing first means that a failed Init leaves the object empty rather than holding its
    // former state.
    Release();
    if (n < 1 || m < 2 || m > kMaxInverseModulus) return -1;
    MallocArray<int> output = AllocateMallocArray<int>(static_cast<size_t>(n));
    // The output stays local until the table is built, so if that fails it is freed and Transform
    // still returns -2.
    if (!output || BuildInverseTable(m, n, a) != 0) return -1;
    std::fill(output.get(), output.get() + n, 0);
    output_ = std::move(output);
    modulus_ = m;
    length_ = n;
    root_ = a;
    return 0;
}

int CMyNTTProcessor1::BuildInverseTable(int m, int, int) {
    if (m < 2 || m > kMaxInverseModulus) return -1;
    MallocArray<int> table = AllocateMallocArray<int>(static_cast<size_t>(m - 1));
    if (!table) return -1;
    ComputeModularInverses(m, table.get());
    // The old table is replaced only here; a failed rebuild leaves it in place.
    inverseTable_ = std::move(table);
    return 0;
}

int CMyNTTProcessor1::Transform(const int* input) {
    if (!output_ || !input) return -2;
    ComputeNttDirectSum(input, output_.get(), length_, root_, modulus_);
    return 0;
}

int CMyNTTProcessor1::ClearOutput(int) {
    if (output_) std::fill(output_.get(), output_.get() + length_, 0);
    return 0;
}

int CMyNTTProcessor1::Release() {
    output_.reset();
    inverseTable_.reset();
    modulus_ = length_ = root_ = 0;
    return 0;
}
