/*
 * Exercises start-up and shutdown of the kernel library through what they leave in static state:
 * Snapshot collects the built pointers and the registry flag, and the two Expect helpers demand
 * that all or none of them are set. A second test queries by image while the library is up and
 * again after it is down. The state is shared by the whole process, so each test ends with a
 * shutdown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel_library/filter_bank.h"
#include "kernel_library/image_patch_library.h"
#include "kernel_library/sample_kernel_library.h"
#include "kernel_library/system_initializer.h"
#include "kernel_library/transdb.h"

namespace {

using TWKernelLib::CTWKernelLibManager;
using TWKernelLib::CTWKernelLibManager2;
using TWKernelLibTransv::CTWImagePatchTransvLibManager;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

// The data pointers that start-up builds: every bank entry but the run-time one, both sample
// kernel tables and the registry state.
struct Built {
    std::vector<const void*> pointers;
    bool registry;
};

Built Snapshot() {
    Built b;
    for (int i = 0; i < CTWKernelLibManager::kEntryCount; ++i)
        b.pointers.push_back(CTWKernelLibManager::Entry(i)->data);
    b.pointers.push_back(CTWKernelLibManager2::Table());
    b.pointers.push_back(CTWKernelLibManager2Transv::Table());
    for (int k = 0; k < 15; ++k) {
        b.pointers.push_back(CTWKernelLibManager2::Record(k)->data);
        b.pointers.push_back(CTWKernelLibManager2Transv::Record(k)->data);
    }
    b.registry = CTWImagePatchTransvLibManager::IsBuilt();
    return b;
}

void ExpectAllBuilt(const Built& b) {
    // Snapshot pushes the bank entries first, so an index below kEntryCount is also the bank's
    // entry number; that is what makes the comparison with kRunTimeEntry valid.
    for (size_t i = 0; i < b.pointers.size(); ++i)
        if (i != CTWKernelLibManager::kRunTimeEntry) {
            EXPECT_NE(b.pointers[i], nullptr) << i;
        }
    EXPECT_TRUE(b.registry);
}

void ExpectNoneBuilt(const Built& b) {
    // The run-time entry is not skipped here: after a shutdown it must be null too.
    for (size_t i = 0; i < b.pointers.size(); ++i) EXPECT_EQ(b.pointers[i], nullptr) << i;
    EXPECT_FALSE(b.registry);
}

TEST(SystemInitializer, StartUpIsIdempotentAndTearDownThenStartUpRebuilds) {
    CSystemInitializer::Shutdown();
    CSystemInitializer::Shutdown();  // without a start-up: nothing happens
    EXPECT_FALSE(CSystemInitializer::IsStarted());
    ExpectNoneBuilt(Snapshot());

    CSystemInitializer::Startup();
    EXPECT_TRUE(CSystemInitializer::IsStarted());
    const Built first = Snapshot();
    ExpectAllBuilt(first);
    CSystemInitializer::Startup();  // already started: nothing is rebuilt
    EXPECT_EQ(Snapshot().pointers, first.pointers);

    CSystemInitializer::Shutdown();
    EXPECT_FALSE(CSystemInitializer::IsStarted());
    ExpectNoneBuilt(Snapshot());

    CSystemInitializer::Startup();
    EXPECT_TRUE(CSystemInitializer::IsStarted());
    ExpectAllBuilt(Snapshot());
    CSystemInitializer::Shutdown();
}

TEST(SystemInitializer, LookupAfterStartUpHandsOutTheSecondInstance) {
    CSystemInitializer::Startup();
    // Slot 31's built-in patch (as turned) stands for kernel 13.
    ImagePatchEntry* entry = CTWImagePatchTransvLibManager::Slot(31);
    ASSERT_NE(entry, nullptr);
    // A copy is needed because the shutdown below frees the patch, while the same image is queried
    // again afterwards.
    std::vector<double> image(entry->data, entry->data + 4096);

    double* kernel = nullptr;
    int width = 0, height = 0;
    EXPECT_EQ(QueryKernelByImage(image.data(), 64, 64, 1, &kernel, &width, &height), 0);
    EXPECT_EQ(kernel, CTWKernelLibManager2Transv::Record(13)->data);
    EXPECT_NE(kernel, CTWKernelLibManager2::Record(13)->data);
    EXPECT_EQ(width, 25);
    EXPECT_EQ(height, 2);

    CSystemInitializer::Shutdown();  // frees the patch with the library
    EXPECT_EQ(entry->data, nullptr);
    // With no library the query still returns 0; the miss shows only in the outputs, which are
    // overwritten with null, -1 and -1.
    EXPECT_EQ(QueryKernelByImage(image.data(), 64, 64, 1, &kernel, &width, &height), 0);
    EXPECT_EQ(kernel, nullptr);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

}  // namespace
