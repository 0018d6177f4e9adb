#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "harness/im_inv_exp_fast_lookup_table_manager.h"
#include "harness/im_inv_lookup_table_manager.h"

namespace {

std::vector<int> Values(const InversePowerTable* t) { return std::vector<int>(t->values, t->values + t->cycleLength); }

class InversePowerTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(inverses_.Init(), 0);
        for (int n : {31, 12, 7}) ASSERT_EQ(inverses_.BuildTable(n), 0);
        ASSERT_EQ(powers_.Init(), 0);
    }
    CIMInvLookupTableManager inverses_;
    CIMInvExpFastLookupTableManager powers_;
};

TEST_F(InversePowerTables, CycleOfTheInversesOfThePowers) {
    ASSERT_EQ(powers_.BuildTableFromInverse(3, inverses_.FindTable(31)), 0);
    ASSERT_EQ(powers_.BuildTable(12, 2, inverses_.FindTable(12)), 0);
    ASSERT_EQ(powers_.BuildTable(7, 2, inverses_.FindTable(7)), 0);
    inverses_.Release();  // the power tables keep copies of what they need

    const InversePowerTable* t31 = powers_.FindTable(31, 3);
    ASSERT_NE(t31, nullptr);
    EXPECT_EQ(t31->cycleLength, 30);  // 3 is a primitive root of 31
    const std::vector<int> v31 = Values(t31);
    EXPECT_EQ(std::vector<int>(v31.begin(), v31.begin() + 3), (std::vector<int>{21, 7, 23}));
    EXPECT_EQ(v31.back(), 1);
    EXPECT_EQ(LookupInversePower(31, t31), 7);  // index taken modulo 30
    EXPECT_EQ(LookupInversePower(29, t31), 1);
    EXPECT_EQ(LookupInversePower(-1, t31), 0);
    // Powers 2, 4, 8 = 8, 4, ...: a cycle of 2 entered after the first power; no inverses mod 12.
    EXPECT_EQ(Values(powers_.FindTable(12, 2)), (std::vector<int>{0, 0}));
    EXPECT_EQ(Values(powers_.FindTable(7, 2)), (std::vector<int>{4, 2, 1}));  // order 3
    EXPECT_EQ(powers_.FindTable(31, 5), nullptr);
    EXPECT_EQ(powers_.GetTableCount(), 3);
}

TEST_F(InversePowerTables, DuplicatesRemovalsAndBadArguments) {
    const InverseTable* inverse31 = inverses_.FindTable(31);
    ASSERT_EQ(powers_.BuildTable(31, 3, inverse31), 0);
    InversePowerTable* first = powers_.FindTable(31, 3);
    EXPECT_EQ(powers_.BuildTable(31, 3, inverse31), 1);
    EXPECT_EQ(powers_.GetTableCount(), 1);
    EXPECT_EQ(powers_.FindTable(31, 3), first);
    EXPECT_EQ(first->base, 3);

    // Refused: no inverse table, one of another modulus, a negative base.
    EXPECT_EQ(powers_.BuildTableFromInverse(3, nullptr), -2);
    EXPECT_EQ(powers_.BuildTable(7, 3, inverse31), -2);
    EXPECT_EQ(powers_.BuildTable(31, -3, inverse31), -2);

    // A removed table is the caller's; the list no longer finds it.
    EXPECT_EQ(powers_.RemoveTable(first), 1);
    EXPECT_EQ(powers_.RemoveTable(first), 0);
    EXPECT_EQ(powers_.GetTableCount(), 0);
    EXPECT_EQ(powers_.FindTable(31, 3), nullptr);
    std::free(first->values);
    delete first;

    // An invalid table is never found and looks up as 0.
    ASSERT_EQ(powers_.BuildTable(31, 3, inverse31), 0);
    InversePowerTable* again = powers_.FindTable(31, 3);
    again->valid = 0;
    EXPECT_EQ(powers_.FindTable(31, 3), nullptr);
    EXPECT_EQ(LookupInversePower(0, again), 0);
    EXPECT_EQ(LookupInversePower(0, nullptr), 0);
}

}  // namespace
