/*
 * Checks the contents of the 24 filter bank entries and how long their data lives. Fixed and
 * Gaussian entries are compared with listed or freshly generated values between a start-up and a
 * shutdown, while entry 1 stays empty until a caller hands it a kernel. The lifecycle tests drive
 * building and freeing themselves, as they look at the states before and after. The bank is shared
 * by the whole process, so each test has to leave it freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/kernel_generation.h"
#include "kernel_library/filter_bank.h"
#include "kernel_library/sample_kernel_library.h"
#include "kernel_library/system_initializer.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

// Copies an entry's values out, giving an empty vector where it has no data. The index must be in
// range, since Entry returns null outside it and the result is not checked here.
std::vector<double> Values(int i) {
    const KernelRecord* e = CTWKernelLibManager::Entry(i);
    if (!e->data) return {};
    return std::vector<double>(e->data, e->data + e->width * e->height);
}

class FilterBank : public ::testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
};

TEST_F(FilterBank, LiteralAndBinomialEntries) {
    struct Case {
        int entry, width, height;
        std::vector<double> values;
    };
    // The binomial row [1 4 6 4 1] / 16, for example 6 / 16 = 0.375 in the middle.
    const std::vector<double> b5 = {0.0625, 0.25, 0.375, 0.25, 0.0625};
    const Case cases[] = {
        {0, 3, 1, {0.25, 0.5, 0.25}},
        {15, 1, 3, {0.25, 0.5, 0.25}},
        {7, 3, 1, {0, 1, -1}},
        {18, 1, 3, {0, 1, -1}},
        {12, 5, 1, b5},
        {10, 1, 5, b5},
        {16, 3, 3, {0.0625, 0.125, 0.0625, 0.125, 0.25, 0.125, 0.0625, 0.125, 0.0625}},
        {19, 3, 3, {0, 0.125, 0, 0.125, 0.5, 0.125, 0, 0.125, 0}},
        {22, 3, 3, {0, 1, 0, 1, -4, 1, 0, 1, 0}},
        {2, 5, 5, {0, 0, 1, 0, 0, 0, 2, -8, 2, 0, 1, -8, 20, -8, 1, 0, 2, -8, 2, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(CTWKernelLibManager::Entry(c.entry)->width, c.width);
        EXPECT_EQ(CTWKernelLibManager::Entry(c.entry)->height, c.height);
        EXPECT_EQ(Values(c.entry), c.values);  // exact: every value is dyadic
    }
    // Entry 4: the outer product of [1 4 6 4 1]/16 with itself, exactly.
    const std::vector<double> e4 = Values(4);
    // The size has to hold before the loops index 25 values; an empty entry would otherwise be
    // read out of bounds.
    ASSERT_EQ(e4.size(), 25u);
    double sum = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(e4[y * 5 + x], b5[x] * b5[y]);
            sum += e4[y * 5 + x];
        }
    EXPECT_EQ(sum, 1.0);
    // The centre, row 2 and column 2, is at 2 * 5 + 2 = 12 and holds 0.375 * 0.375.
    EXPECT_EQ(e4[12], 0.140625);
}

TEST_F(FilterBank, GaussianEntriesComeFromTheGenerator) {
    struct Case {
        int entry, size;
        double sigma;
    };
    // Sizes are odd, so there is one middle value, at (size / 2) * (size + 1): for size 7 that is
    // 3 * 8 = 24, the same as 3 * 7 + 3.
    const Case cases[] = {{3, 7, 1.4},   {5, 7, 1.5},     {6, 15, 2.4},  {8, 11, 1.2},  {9, 11, 1.15}, {11, 9, 1.465},
                          {13, 11, 1.7}, {14, 17, 2.022}, {17, 7, 1.25}, {20, 17, 2.5}, {21, 7, 0.85}, {23, 17, 3.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const KernelRecord* e = CTWKernelLibManager::Entry(c.entry);
        ASSERT_EQ(e->width, c.size);
        ASSERT_EQ(e->height, c.size);
        double* expected = BuildGaussianKernel(c.size, c.size, c.sigma);
        // Compared exactly, not within a tolerance: the same size and sigma must give the very
        // same doubles.
        EXPECT_EQ(Values(c.entry), std::vector<double>(expected, expected + c.size * c.size));
        std::free(expected);
        double sum = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                const double v = e->data[y * c.size + x];
                sum += v;
                // Symmetry under a half turn, then under swapping rows and columns. Both are
                // compared with a tolerance because rounding may differ between mirrored places.
                EXPECT_NEAR(v, e->data[(c.size - 1 - y) * c.size + (c.size - 1 - x)], 1e-15);
                EXPECT_NEAR(v, e->data[x * c.size + y], 1e-15);
            }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // The centre is the largest value.
        EXPECT_EQ(*std::max_element(e->data, e->data + c.size * c.size), e->data[(c.size / 2) * (c.size + 1)]);
    }
}

TEST_F(FilterBank, RunTimeEntryIsEmptyUntilAKernelIsHandedIn) {
    const KernelRecord* runTime = CTWKernelLibManager::Entry(1);
    EXPECT_EQ(runTime->data, nullptr);
    EXPECT_EQ(runTime->width, 0);
    EXPECT_EQ(runTime->height, 0);

    // Allocated with malloc and not freed here, because the bank takes ownership of a kernel
    // handed to it.
    double* first = static_cast<double*>(std::malloc(9 * sizeof(double)));
    CTWKernelLibManager::StoreRunTimeKernel(first, 3, 3);
    EXPECT_EQ(runTime->data, first);
    // If the bank freed its old kernel without comparing pointers, it would be left holding freed
    // memory.
    CTWKernelLibManager::StoreRunTimeKernel(first, 3, 3);  // the same kernel again is kept
    double* second = static_cast<double*>(std::malloc(2 * sizeof(double)));
    CTWKernelLibManager::StoreRunTimeKernel(second, 2, 1);  // the bank frees the first
    EXPECT_EQ(runTime->data, second);
    EXPECT_EQ(runTime->width, 2);
    // TearDown calls Shutdown once more after this, so a repeated shutdown must do no harm. The
    // record itself outlives the call, which is why runTime can still be read.
    CSystemInitializer::Shutdown();  // frees the second
    EXPECT_EQ(runTime->data, nullptr);
    // Valid indices run from 0 to 23; the first one past either end gives null.
    EXPECT_EQ(CTWKernelLibManager::Entry(24), nullptr);
    EXPECT_EQ(CTWKernelLibManager::Entry(-1), nullptr);
}

TEST(FilterBankLifecycle, BiLaplacianOnDemandBeforeStartUpAndAfterTearDown) {
    // Empties the bank whatever ran earlier in the process, so the first round starts without
    // data.
    CSystemInitializer::Shutdown();
    const KernelRecord* e = CTWKernelLibManager::Entry(2);
    // The second round starts from what the first one's shutdown left: no data, but a width
    // already set. Building on demand must work from there too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CTWKernelLibManager::EnsureBiLaplacian();
        ASSERT_NE(e->data, nullptr);
        EXPECT_EQ(e->width, 5);
        EXPECT_EQ(e->data[12], 20.0);
        const double* built = e->data;
        CTWKernelLibManager::EnsureBiLaplacian();  // already there: nothing is built
        EXPECT_EQ(e->data, built);
        // Start-up rebuilds the bank over it; tear-down empties it but keeps the 5 x 5 size.
        CSystemInitializer::Startup();
        EXPECT_EQ(e->data[12], 20.0);
        CSystemInitializer::Shutdown();
        EXPECT_EQ(e->data, nullptr);
        EXPECT_EQ(e->width, 5);
    }
}

TEST(FilterBankLifecycle, FreeEmptiesEveryEntryAndTheFirstSampleKernels) {
    // Called directly, without the system initializer, to show that this pair of calls also builds
    // and frees the sample kernel table.
    CTWKernelLibManager::BuildFilterBank();
    EXPECT_NE(TWKernelLib::CTWKernelLibManager2::Table(), nullptr);
    CTWKernelLibManager::FreeFilterBank();
    for (int i = 0; i < CTWKernelLibManager::kEntryCount; ++i) EXPECT_EQ(CTWKernelLibManager::Entry(i)->data, nullptr);
    EXPECT_EQ(CTWKernelLibManager::Entry(23)->width, 17);
    EXPECT_EQ(TWKernelLib::CTWKernelLibManager2::Table(), nullptr);
}

}  // namespace
