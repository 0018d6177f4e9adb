#include "harness/modular_powers.h"

#include <cstdint>

int IntPower(int a, int k) {
    uint32_t result = 1;
    for (int i = 0; i < k; ++i) result *= static_cast<uint32_t>(a);
    return static_cast<int>(result);
}

int ModPower(int a, int k, int n) {
    int result = 1;
    for (int i = 0; i < k; ++i) {
        const int64_t product = static_cast<int64_t>(result) * a;
        // Reduced values lie below n; unreduced ones (below n, or negative from a negative base)
        // keep their low 32 bits, as 32-bit products would.
        result = product >= n ? static_cast<int>(product % n) : static_cast<int>(static_cast<uint32_t>(product));
    }
    return result;
}

int MulMod(int a, int b, int n) { return static_cast<int>(static_cast<int64_t>(a) * b % n); }

int ModDivideStep(int v, int a, int n, int c) { return v % a == 0 ? v / a : MulMod(v, c, n); }

int ModPowerSigned(int a, int k, int n, int c) {
    if (k >= 0) return ModPower(a, k, n);
    int result = 1;
    for (int64_t i = 0; i < -static_cast<int64_t>(k); ++i) result = ModDivideStep(result, a, n, c);
    return result;
}
