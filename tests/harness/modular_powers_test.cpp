#include <gtest/gtest.h>

#include "harness/modular_powers.h"

namespace {

TEST(ModularPowers, PlainAndModularPowers) {
    const struct {
        int a, k, n;
        int modPower;
    } cases[] = {
        {3, 5, 31, 26},
        {3, 0, 31, 1},
        {3, -4, 31, 1},
        {7, 0, 1, 1},  // 1 for k <= 0, even for n = 1
        {7, 3, 1, 0},
        {0, 4, 5, 0},
        {2, 30, 46337, 20860},                                         // 2^30 mod 46337
        {40000, 2, 46341, static_cast<int>(40000LL * 40000 % 46341)},  // residues near the largest modulus
        {-3, 3, 31, -27},                                              // a product below n is never reduced
    };
    for (const auto& c : cases) EXPECT_EQ(ModPower(c.a, c.k, c.n), c.modPower) << c.a << "^" << c.k << " mod " << c.n;

    EXPECT_EQ(IntPower(3, 4), 81);
    EXPECT_EQ(IntPower(-2, 3), -8);
    EXPECT_EQ(IntPower(5, 0), 1);
    EXPECT_EQ(IntPower(5, -2), 1);
    EXPECT_EQ(MulMod(7, 9, 31), 1);
    EXPECT_EQ(MulMod(-7, 9, 31), -1);  // the remainder takes the product's sign
    EXPECT_EQ(MulMod(46340, 46340, 46341), 1);
}

TEST(ModularPowers, NegativeExponentsThroughTheInverse) {
    // 21 is the inverse of 3 modulo 31.
    EXPECT_EQ(ModDivideStep(21, 3, 31, 21), 7);  // 3 divides 21
    EXPECT_EQ(ModDivideStep(1, 3, 31, 21), 21);  // otherwise times the inverse
    EXPECT_EQ(ModPowerSigned(3, -1, 31, 21), 21);
    EXPECT_EQ(ModPowerSigned(3, -2, 31, 21), 7);
    EXPECT_EQ(ModPowerSigned(3, -3, 31, 21), 23);
    EXPECT_EQ(ModPowerSigned(3, 0, 31, 21), 1);
    EXPECT_EQ(ModPowerSigned(3, 5, 31, 21), 26);
    for (int k = 1; k <= 30; ++k)  // a^-k a^k = 1 over a whole cycle
        EXPECT_EQ(MulMod(ModPowerSigned(3, -k, 31, 21), ModPower(3, k, 31), 31), 1) << k;
}

}  // namespace
