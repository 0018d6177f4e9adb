#include "harness/ntt_direct_sum.h"

namespace {

// Remainder in 0 .. m - 1 whatever the sign of v.
int64_t Residue(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

}  // namespace

int64_t ModularExponent(int64_t base, int64_t exponent, int64_t m) {
    int64_t result = 1 % m;
    base = Residue(base, m);
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % m;
        base = base * base % m;
    }
    return result;
}

void ComputeNttDirectSum(const int* input, int* output, int n, int root, int m) {
    // |input[j] * power| < 2^31 * 2^31 = 2^62, so the sum is reduced only when it nears 2^62 in
    // magnitude, and never overflows in between.
    constexpr int64_t kReduceAt = int64_t(1) << 62;
    for (int i = 0; i < n; ++i) {
        const int64_t step = ModularExponent(root, i, m);  // a^i
        int64_t power = 1 % m;                             // a^(i j), from j = 0
        int64_t sum = 0;
        for (int j = 0; j < n; ++j) {
            sum += input[j] * power;
            if (sum >= kReduceAt || sum <= -kReduceAt) sum %= m;
            power = power * step % m;
        }
        output[i] = static_cast<int>(Residue(sum, m));
    }
}
