/*
 * Checks the fifteen sample kernels against known figures and against the flat value table they
 * are built from. Two separate instances of the library hold the same kernels, and the fixture
 * builds both before each test and frees both afterwards, so a test may flip or free a table
 * without affecting the next. The tests cover the stored values, the reversed row order, the
 * independence of the two instances and what remains after a free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel_library/sample_kernel_library.h"

namespace {

using TWKernelLib::CTWKernelLibManager2;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

struct Figures {
    int width, height;
    int nonZero;  // -1: not fixed
    double sum;   // to four decimals
};

// Every kernel's size, number of non-zero values and sum.
const Figures kFigures[15] = {{25, 19, 158, 0.9997}, {21, 9, 34, 1.0002}, {13, 23, 52, 0.9999},  {51, 3, 78, 1.0000},
                              {51, 3, 47, 0.9888},   {41, 7, 54, 0.9383}, {75, 75, 189, 0.9765}, {39, 21, 197, 0.9998},
                              {23, 23, 86, 0.9998},  {13, 1, 11, 0.9999}, {19, 17, 71, 1.0001},  {21, 21, 156, 1.0000},
                              {59, 39, 475, 0.9995}, {25, 2, 44, 1.0003}, {13, 27, -1, 1.0}};

// Builds both instances for one test and frees them afterwards.
class SampleKernels : public ::testing::Test {
protected:
    void SetUp() override {
        CTWKernelLibManager2::BuildKernelTable();
        CTWKernelLibManager2Transv::BuildKernelTable();
    }
    void TearDown() override {
        CTWKernelLibManager2::FreeKernelTable();
        CTWKernelLibManager2Transv::FreeKernelTable();
    }
};

// Adds the values up as whole ten-thousandths, so the sum carries no rounding error: a listed sum
// of 0.9997 must come out as exactly 9997 units.
TEST_F(SampleKernels, EveryKernelMeetsItsFigures) {
    for (KernelRecord** table : {CTWKernelLibManager2::Table(), CTWKernelLibManager2Transv::Table()}) {
        ASSERT_NE(table, nullptr);
        for (int k = 0; k < 15; ++k) {
            SCOPED_TRACE(k);
            const KernelRecord* r = table[k];
            const Figures& f = kFigures[k];
            ASSERT_NE(r->data, nullptr);
            ASSERT_EQ(r->width, f.width);
            ASSERT_EQ(r->height, f.height);
            int nonZero = 0;
            long units = 0;
            for (int i = 0; i < f.width * f.height; ++i) {
                const double v = r->data[i];
                EXPECT_GE(v, 0.0);
                // At most four decimals: the value is the double nearest to some n / 10000.
                const double n = std::round(v * 10000.0);
                // Dividing the rounded count by 10000 gives the nearest double again, so equality
                // can be exact: 0.0953 becomes 953 and then 0.0953.
                EXPECT_EQ(v, n / 10000.0) << "value " << i;
                nonZero += v != 0.0;
                units += static_cast<long>(n);
            }
            // Kernel 14 has -1 here, so its non-zero count is left open while its size and sum are
            // still checked.
            if (f.nonZero >= 0) {
                EXPECT_EQ(nonZero, f.nonZero);
            }
            EXPECT_EQ(units, std::lround(f.sum * 10000.0));
        }
    }
}

TEST_F(SampleKernels, KernelNineHoldsTheListedValues) {
    // This kernel is 13 wide and one row high, so reversing the rows leaves the listed order as it
    // is.
    const double expected[13] = {0.0953, 0,      0.0984, 0.0937, 0.0778, 0.0922, 0.1121,
                                 0.1297, 0.1113, 0.1398, 0.0351, 0.0145, 0};
    for (KernelRecord* r : {CTWKernelLibManager2::Record(9), CTWKernelLibManager2Transv::Record(9)})
        for (int i = 0; i < 13; ++i) EXPECT_EQ(r->data[i], expected[i]) << i;
}

TEST_F(SampleKernels, RowsAreFlippedFromTheTableOrder) {
    // Start of the current kernel in the flat table, where the kernels follow each other without
    // gaps. Kernel 0 takes 25 * 19 = 475 values, so kernel 1 starts at 475; row 0 of kernel 0 is
    // read from 18 * 25 = 450.
    int offset = 0;
    for (int k = 0; k < 15; ++k) {
        const KernelRecord* r = CTWKernelLibManager2::Record(k);
        // The table lists the top row first; its last listed row is row 0.
        for (int row = 0; row < r->height; ++row)
            for (int x = 0; x < r->width; ++x)
                ASSERT_EQ(r->data[row * r->width + x],
                          kSampleKernelValues[offset + (r->height - 1 - row) * r->width + x])
                    << "kernel " << k << " row " << row;
        offset += r->width * r->height;
    }
    // The fifteen sizes must use up the table exactly, with no value left over.
    EXPECT_EQ(offset, kSampleKernelValueCount);
    // Flipping again restores the table order.
    CTWKernelLibManager2::FlipKernelTable();
    // The flip works on the stored data, so the records are compared after it; kernel 0 starts at
    // offset 0 and needs no other index.
    const KernelRecord* k0 = CTWKernelLibManager2::Record(0);
    for (int i = 0; i < k0->width * k0->height; ++i) ASSERT_EQ(k0->data[i], kSampleKernelValues[i]);
}

TEST_F(SampleKernels, TheTwoInstancesAreEqualButDistinct) {
    for (int k = 0; k < 15; ++k) {
        const KernelRecord* a = CTWKernelLibManager2::Table()[k];
        const KernelRecord* b = CTWKernelLibManager2Transv::Table()[k];
        EXPECT_EQ(a, CTWKernelLibManager2::Record(k));
        EXPECT_NE(a, b);
        // Different data pointers matter because each instance is freed on its own; a shared
        // buffer would be freed twice.
        EXPECT_NE(a->data, b->data);
        EXPECT_EQ(std::vector<double>(a->data, a->data + a->width * a->height),
                  std::vector<double>(b->data, b->data + b->width * b->height));
    }
}

TEST_F(SampleKernels, FreeNullsEverythingAndKeepsTheSizes) {
    CTWKernelLibManager2Transv::FreeKernelTable();
    // The table pointer goes to null, yet Record still answers with the sizes, so callers must
    // look at data before reading values.
    EXPECT_EQ(CTWKernelLibManager2Transv::Table(), nullptr);
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(CTWKernelLibManager2Transv::Record(k)->data, nullptr);
        EXPECT_EQ(CTWKernelLibManager2Transv::Record(k)->width, kFigures[k].width);
    }
    // TearDown then frees this instance yet again.
    EXPECT_EQ(CTWKernelLibManager2Transv::FreeKernelTable(), 0);  // a second free is harmless
    EXPECT_NE(CTWKernelLibManager2::Table(), nullptr);            // the other instance is untouched
    // Records run from 0 to 14, so 15 is the first index out of range.
    EXPECT_EQ(CTWKernelLibManager2Transv::Record(15), nullptr);
}

}  // namespace
