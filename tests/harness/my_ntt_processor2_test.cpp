/*
 * Checks a processor that holds its own input: InitWithInput must come before TransformInput, and
 * the results are compared with direct sums modulo 17.
 */
#include <gtest/gtest.h>

#include <vector>

#include "harness/my_ntt_processor2.h"
#include "harness/ntt_direct_sum.h"

namespace {

TEST(NttProcessor2, TransformsItsOwnInputOrAGivenOne) {
    const int x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> expected(8), twice(8);
    ComputeNttDirectSum(x, expected.data(), 8, 9, 17);
    ComputeNttDirectSum(expected.data(), twice.data(), 8, 9, 17);

    CMyNTTProcessor2 processor;
    EXPECT_EQ(processor.CheckInput(), -2);
    EXPECT_EQ(processor.TransformInput(), -2);
    ASSERT_EQ(processor.InitWithInput(x, 17, 8, 9), 0);
    EXPECT_EQ(processor.CheckInput(), 0);
    ASSERT_EQ(processor.TransformInput(), 0);
    EXPECT_EQ(std::vector<int>(processor.Output(), processor.Output() + 8), expected);
    // The argument replaces the stored input for this call: transforming the first spectrum must
    // give the transform applied twice, which differs from transforming x again.
    ASSERT_EQ(processor.Transform(expected.data()), 0);
    EXPECT_EQ(std::vector<int>(processor.Output(), processor.Output() + 8), twice);

    ASSERT_EQ(processor.InitWithInput(nullptr, 17, 8, 9), 0);  // no data: the input starts at 0
    EXPECT_EQ(std::vector<int>(processor.Input(), processor.Input() + 8), std::vector<int>(8, 0));
    EXPECT_EQ(processor.Init(17, -1, 9), -1);
    EXPECT_EQ(processor.Release(), 0);
    // Release puts the object back in the state before initialisation, so CheckInput answers -2 as
    // it did at the start.
    EXPECT_EQ(processor.CheckInput(), -2);
}

}  // namespace
