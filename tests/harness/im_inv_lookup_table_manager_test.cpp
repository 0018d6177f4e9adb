/*
 * Checks tables of modular inverses that are built, found and released through one manager. Small
 * moduli are compared with lists written out here, the largest by multiplying back. The manager
 * accepts tables only after Init, holds one for each modulus and gives them up on Release.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "harness/im_inv_lookup_table_manager.h"

namespace {

// The inverse of i lies at values[i - 1]; 0 has no entry, so modulus n has n - 1 of them.
std::vector<int> Values(const InverseTable* t) { return std::vector<int>(t->values, t->values + t->modulus - 1); }

TEST(InverseTables, EveryResidueGetsItsInverseOrZero) {
    CIMInvLookupTableManager manager;
    ASSERT_EQ(manager.Init(), 0);
    // 46341 is the last modulus whose residues multiply within a 32-bit int: 46340 x 46340 =
    // 2147395600, but 46341 x 46341 = 2147488281 is past 2147483647.
    for (int n : {7, 5, 6, 17, 31, 46341}) ASSERT_EQ(manager.BuildTable(n), 0) << n;
    EXPECT_EQ(Values(manager.FindTable(7)), (std::vector<int>{1, 4, 5, 2, 3, 6}));
    EXPECT_EQ(Values(manager.FindTable(5)), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(Values(manager.FindTable(6)), (std::vector<int>{1, 0, 0, 0, 5}));  // 2, 3, 4 have none
    EXPECT_EQ(manager.FindTable(17)->values[2 - 1], 9);
    // 3 x 21 = 63 = 2 x 31 + 1.
    EXPECT_EQ(manager.FindTable(31)->values[3 - 1], 21);
    // The largest modulus (9 x 19 x 271): i j = 1 wherever i is coprime to it, else 0.
    const InverseTable* large = manager.FindTable(46341);
    for (int i = 1; i < 46341; ++i) {
        const int j = large->values[i - 1];
        if (std::gcd(i, 46341) != 1) ASSERT_EQ(j, 0) << i;
        else ASSERT_EQ(static_cast<long long>(i) * j % 46341, 1) << i;
    }
    EXPECT_EQ(manager.FindTable(11), nullptr);
    EXPECT_EQ(manager.Release(), 0);
    EXPECT_EQ(manager.FindTable(7), nullptr);
}

TEST(InverseTables, DuplicatesAndModuliOutsideTheRangeAreRefused) {
    CIMInvLookupTableManager manager;
    EXPECT_EQ(manager.BuildTable(7), -2);  // before Init
    ASSERT_EQ(manager.Init(), 0);
    ASSERT_EQ(manager.BuildTable(7), 0);
    const InverseTable* first = manager.FindTable(7);
    EXPECT_EQ(manager.BuildTable(7), -1);
    EXPECT_EQ(manager.FindTable(7), first);
    for (int n : {1, 0, -5, 46342}) EXPECT_EQ(manager.BuildTable(n), -3) << n;
    // Destroyed with its tables still held: the destructor releases them.
}

}  // namespace
