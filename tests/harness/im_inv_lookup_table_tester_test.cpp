/*
 * Runs the lookup table tester once and requires its success code and an empty standard output.
 */
#include <gtest/gtest.h>

#include "harness/im_inv_lookup_table_tester.h"

namespace {

TEST(InverseLookupTableTester, BuildsItsTablesQuietly) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CIMInvLookupTableTester::RunLookupTableTest(), CIMInvLookupTableTester::kLookupTableOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
