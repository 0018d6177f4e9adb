/*
 * Checks the direct-sum transform, which the processor tests use as their expected value, against
 * a slower independent one and by a round trip. Reference multiplies out every power instead of
 * calling ModularExponent, so a fault there cannot hide in both results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harness/ntt_direct_sum.h"

namespace {

// The transform term by term: each power a^(i j) formed from scratch.
std::vector<int> Reference(const std::vector<int>& x, int a, int m) {
    const int n = static_cast<int>(x.size());
    std::vector<int> out(n);
    for (int i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < n; ++j) {
            int64_t power = 1;
            for (int e = 0; e < i * j; ++e) power = power * a % m;
            // The remainder of a negative x[j] is negative, so m is added and reduced once more:
            // -5 modulo 11 becomes 6. With the largest m the product stays below 2^62, which
            // int64_t holds.
            sum = (sum + (static_cast<int64_t>(x[j]) % m + m) % m * power) % m;
        }
        out[i] = static_cast<int>(sum);
    }
    return out;
}

TEST(NttDirectSum, MatchesTheSumOfPowers) {
    EXPECT_EQ(ModularExponent(3, 5, 31), 26);
    EXPECT_EQ(ModularExponent(11, 12288, 12289), 1);  // Fermat
    EXPECT_EQ(ModularExponent(-2, 3, 7), 6);
    // Even the empty product is reduced: 1 modulo 1 is 0.
    EXPECT_EQ(ModularExponent(5, 0, 1), 0);

    const struct {
        std::vector<int> x;
        int a, m;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 9, 17},                          // a of order 8 modulo 17
        {{0, 16, 3, 0, 1}, 3, 11},                                  // any root
        {{-5, 40, 2147483647, -2147483647 - 1}, 1000, 2147483647},  // negative and extreme inputs, the largest m
    };
    for (const auto& c : cases) {
        std::vector<int> out(c.x.size());
        ComputeNttDirectSum(c.x.data(), out.data(), static_cast<int>(c.x.size()), c.a, c.m);
        EXPECT_EQ(out, Reference(c.x, c.a, c.m)) << c.m;
    }
}

TEST(NttDirectSum, InverseRootAndInverseLengthRestoreTheInput) {
    // m = 12289 = 3 x 4096 + 1 is prime with primitive root 11.
    const int m = 12289;
    for (int n : {8, 256, 4096}) {
        // n must divide m - 1 = 12288; then a has order n. For n = 8 the exponent is 1536.
        const int a = static_cast<int>(ModularExponent(11, (m - 1) / n, m));
        const int aInverse = static_cast<int>(ModularExponent(a, m - 2, m));
        const int64_t nInverse = ModularExponent(n, m - 2, m);
        std::vector<int> x(n), spectrum(n), back(n);
        for (int j = 0; j < n; ++j) x[j] = static_cast<int>((j * 7919LL + 13) % m);
        ComputeNttDirectSum(x.data(), spectrum.data(), n, a, m);
        ComputeNttDirectSum(spectrum.data(), back.data(), n, aInverse, m);
        // The two transforms together give n times the input, as the powers of a sum to 0 except
        // where the indices agree; multiplying by the inverse of n removes that factor.
        for (int& v : back) v = static_cast<int>(v * nInverse % m);
        EXPECT_EQ(back, x) << n;
    }
}

}  // namespace
