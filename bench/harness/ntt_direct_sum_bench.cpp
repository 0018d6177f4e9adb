// The number-theoretic transform by its direct sum (n^2 products, the power a^(i j) advanced by a
// factor a^i per term) against the literal sum that forms every power a^(i j) by modular
// exponentiation, for lengths up to 4096 modulo the prime 12289 = 3 x 4096 + 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "harness/my_ntt_processor2.h"
#include "harness/ntt_direct_sum.h"

namespace {

constexpr int kModulus = 12289;  // primitive root 11

int RootOfOrder(int n) { return static_cast<int>(ModularExponent(11, (kModulus - 1) / n, kModulus)); }

std::vector<int> Input(int n) {
    std::vector<int> x(n);
    for (int j = 0; j < n; ++j) x[j] = static_cast<int>((j * 7919LL + 13) % kModulus);
    return x;
}

void BM_NttDirectSum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CMyNTTProcessor2 processor;
    const std::vector<int> input = Input(n);
    if (processor.InitWithInput(input.data(), kModulus, n, RootOfOrder(n)) != 0) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        processor.TransformInput();
        benchmark::DoNotOptimize(processor.Output()[n - 1]);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_NttDirectSum)
    ->RangeMultiplier(2)
    ->Range(512, 4096)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

// Every term's power by repeated squaring: n^2 exponentiations of up to 2 log2(n) squarings.
void BM_NttPowerPerTerm(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int a = RootOfOrder(n);
    const std::vector<int> input = Input(n);
    std::vector<int> output(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            int64_t sum = 0;
            for (int j = 0; j < n; ++j)
                sum = (sum + input[j] * ModularExponent(a, static_cast<int64_t>(i) * j, kModulus)) % kModulus;
            output[i] = static_cast<int>(sum);
        }
        benchmark::DoNotOptimize(output[n - 1]);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_NttPowerPerTerm)->RangeMultiplier(2)->Range(512, 4096)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
