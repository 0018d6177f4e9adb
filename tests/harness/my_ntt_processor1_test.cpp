/*
 * Compares the processor's output with the direct sum modulo 17, and checks that Transform needs a
 * successful Init first and that a failed Init leaves no output behind.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "harness/my_ntt_processor1.h"
#include "harness/my_ntt_processor_adv1.h"
#include "harness/ntt_direct_sum.h"

namespace {

TEST(NttProcessor1, TransformsIntoItsOwnOutput) {
    const int x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> expected(8);
    ComputeNttDirectSum(x, expected.data(), 8, 9, 17);

    CMyNTTProcessor1 processor;
    EXPECT_EQ(processor.Transform(x), -2);  // before Init
    ASSERT_EQ(processor.Init(17, 8, 9), 0);
    EXPECT_EQ(processor.InverseTable()[3 - 1], 6);  // 3 x 6 = 18 = 1 mod 17
    ASSERT_EQ(processor.Transform(x), 0);
    EXPECT_EQ(std::vector<int>(processor.Output(), processor.Output() + 8), expected);
    processor.ClearOutput(0);
    EXPECT_EQ(std::vector<int>(processor.Output(), processor.Output() + 8), std::vector<int>(8, 0));
    // 46342 is the first modulus whose largest product of residues leaves a 32-bit int: 46341 x
    // 46341 = 2147488281, while 46340 x 46340 still fits.
    for (int m : {1, 46342}) EXPECT_EQ(processor.Init(m, 8, 9), -1) << m;
    EXPECT_EQ(processor.Init(17, 0, 9), -1);
    EXPECT_EQ(processor.Output(), nullptr);

    static_assert(std::has_virtual_destructor<CMyNTTProcessor_Adv1>::value, "a base for faster transforms");
}

}  // namespace
