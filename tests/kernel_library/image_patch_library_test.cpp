#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel_library/image_patch_library.h"
#include "kernel_library/sample_kernel_library.h"
#include "kernel_library/transdb.h"

namespace {

using TWKernelLibTransv::CTWImagePatchTransvLibManager;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

// The sample kernel of every registry slot.
const int kSlotKernel[34] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4,  4,  4,  4,  5,  5,
                             5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 9, 11, 11, 11, 13, 13, 14};

// A textured test patch of multiples of 1/256 (so sums of differences are exact), distinct per seed.
std::vector<double> Pattern(uint32_t seed) {
    std::vector<double> p(64 * 64);
    uint32_t s = seed * 2654435761u + 12345u;
    for (double& v : p) {
        s = s * 1664525u + 1013904223u;
        v = (16 + (s >> 24) % 224) / 256.0;
    }
    return p;
}

struct Query {
    double* kernel = reinterpret_cast<double*>(1);
    int width = 0, height = 0;
};

Query Ask(const std::vector<double>& image, int width, int height, int channels) {
    Query q;
    EXPECT_EQ(QueryKernelByImage(image.data(), width, height, channels, &q.kernel, &q.width, &q.height), 0);
    return q;
}

void ExpectNone(const Query& q) {
    EXPECT_EQ(q.kernel, nullptr);
    EXPECT_EQ(q.width, -1);
    EXPECT_EQ(q.height, -1);
}

void ExpectKernel(const Query& q, int k) {
    const KernelRecord* r = CTWKernelLibManager2Transv::Record(k);
    EXPECT_EQ(q.kernel, r->data);
    EXPECT_EQ(q.width, r->width);
    EXPECT_EQ(q.height, r->height);
}

// A background that never matches a test patch: a smooth ramp.
std::vector<double> Background(int width, int height, int channels) {
    std::vector<double> image(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < image.size(); ++i) image[i] = (i % 97) / 128.0;
    return image;
}

// Copies a 64 x 64 patch into plane c of an image at (x0, y0), adding offset to every sample.
void Paste(std::vector<double>& image, int width, int height, int c, int x0, int y0, const double* patch,
           double offset = 0.0) {
    for (int r = 0; r < 64; ++r)
        for (int x = 0; x < 64; ++x)
            image[static_cast<size_t>(c) * width * height + static_cast<size_t>(y0 + r) * width + x0 + x] =
                patch[r * 64 + x] + offset;
}

// Builds the library and puts test patterns into chosen slots in place of the built-in patches,
// which come back before the library is freed.
class ImagePatchLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitTransvLibs(), 0); }
    void TearDown() override {
        for (int slot = 0; slot < 34; ++slot) {
            if (!entries_[slot].data) continue;
            CTWImagePatchTransvLibManager::ReplaceSlot(slot, builtIn_[slot]);
            std::free(entries_[slot].data);
        }
        FreeTransvLibs();
    }

    // Installs a pattern (as it is after the quarter turn) into a slot.
    const double* Install(int slot, uint32_t seed) {
        std::vector<double> p = Pattern(seed);
        ImagePatchEntry& e = entries_[slot];
        e.data = static_cast<double*>(std::malloc(p.size() * sizeof(double)));
        std::copy(p.begin(), p.end(), e.data);
        e.width = e.height = 64;
        e.slices = 1;
        e.kernel = CTWKernelLibManager2Transv::Record(kSlotKernel[slot]);
        builtIn_[slot] = CTWImagePatchTransvLibManager::ReplaceSlot(slot, &e);
        EXPECT_NE(builtIn_[slot], nullptr);
        return e.data;
    }

    ImagePatchEntry entries_[34] = {};
    ImagePatchEntry* builtIn_[34] = {};
};

TEST_F(ImagePatchLibrary, BuildFillsAllThirtyFourSlotsAndPlainPicturesMatchNone) {
    EXPECT_TRUE(CTWImagePatchTransvLibManager::IsBuilt());
    EXPECT_EQ(CTWImagePatchTransvLibManager::EntryCount(), 34);
    EXPECT_EQ(CTWImagePatchTransvLibManager::NextFreeSlot(), 34);
    for (int s = 0; s < 34; ++s) {
        const ImagePatchEntry* e = CTWImagePatchTransvLibManager::Slot(s);
        ASSERT_NE(e, nullptr) << s;
        EXPECT_NE(e->data, nullptr) << s;
        EXPECT_EQ(e->kernel, CTWKernelLibManager2Transv::Record(kSlotKernel[s])) << s;
    }
    EXPECT_EQ(CTWImagePatchTransvLibManager::RegisterImagePatch(nullptr), -1);  // all slots taken
    ExpectNone(Ask(Background(100, 80, 3), 100, 80, 3));
    ExpectNone(Ask(std::vector<double>(64 * 64, 0.5), 64, 64, 1));
}

TEST_F(ImagePatchLibrary, QuarterTurnMovesColumnsIntoRows) {
    const double* loaded = Install(5, 1);
    const std::vector<double> before(loaded, loaded + 4096);
    CTWImagePatchTransvLibManager::RotateImagePatches();
    const ImagePatchEntry* e = CTWImagePatchTransvLibManager::Slot(5);
    EXPECT_EQ(e->width, 64);
    EXPECT_EQ(e->height, 64);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) ASSERT_EQ(e->data[r * 64 + c], before[c * 64 + (63 - r)]) << r << "," << c;
    // Four turns give the patch back; a flip reverses the rows.
    for (int i = 0; i < 3; ++i) CTWImagePatchTransvLibManager::RotateImagePatches();
    EXPECT_EQ(std::vector<double>(e->data, e->data + 4096), before);
    CTWImagePatchTransvLibManager::FlipImagePatches();
    EXPECT_EQ(e->data[0], before[63 * 64]);
}

TEST_F(ImagePatchLibrary, ExactCopyInOnePlaneYieldsTheSecondInstanceKernel) {
    const double* patch = Install(26, 7);  // kernel 9
    const int width = 130, height = 90;
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        std::vector<double> image = Background(width, height, 3);
        Paste(image, width, height, c, 66, 26, patch);  // the last window position in x and y
        ExpectKernel(Ask(image, width, height, 3), 9);
    }
}

TEST_F(ImagePatchLibrary, SlotsOfOneKernelAgreeAndSlotsOfTwoKernelsConflict) {
    const double* slot0 = Install(0, 11);  // kernel 0
    const double* slot1 = Install(1, 12);  // kernel 0
    const double* slot3 = Install(3, 13);  // kernel 1
    const int width = 200, height = 70;
    std::vector<double> sameKernel = Background(width, height, 1);
    Paste(sameKernel, width, height, 0, 0, 0, slot0);
    Paste(sameKernel, width, height, 0, 100, 3, slot1);
    ExpectKernel(Ask(sameKernel, width, height, 1), 0);

    std::vector<double> twoKernels = Background(width, height, 1);
    Paste(twoKernels, width, height, 0, 0, 0, slot0);
    Paste(twoKernels, width, height, 0, 100, 3, slot3);
    ExpectNone(Ask(twoKernels, width, height, 1));

    std::vector<double> onlySlot3 = Background(width, height, 1);
    Paste(onlySlot3, width, height, 0, 136, 6, slot3);
    ExpectKernel(Ask(onlySlot3, width, height, 1), 1);
}

TEST_F(ImagePatchLibrary, ThresholdIsStrict) {
    const double* patch = Install(33, 21);  // kernel 14
    struct Case {
        double offset;  // added to every one of the 4096 samples
        bool match;
    };
    // 4096 * 9/2048 is exactly 18: no match; 4096 * 17/4096 = 17 matches.
    const Case cases[] = {{0.0, true}, {17.0 / 4096, true}, {9.0 / 2048, false}, {-9.0 / 2048, false}, {0.01, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<double> image = Background(64, 64, 1);
        Paste(image, 64, 64, 0, 0, 0, patch, c.offset);
        const Query q = Ask(image, 64, 64, 1);
        if (c.match) ExpectKernel(q, 14);
        else ExpectNone(q);
    }
}

TEST_F(ImagePatchLibrary, ImagesWithoutAWindowFindNothing) {
    const double* patch = Install(10, 31);
    std::vector<double> exact(patch, patch + 4096);
    ExpectKernel(Ask(exact, 64, 64, 1), 3);  // exactly one window

    // 63 wide: the same samples with the last column cut off.
    std::vector<double> narrow;
    for (int r = 0; r < 64; ++r) narrow.insert(narrow.end(), patch + r * 64, patch + r * 64 + 63);
    ExpectNone(Ask(narrow, 63, 64, 1));
    ExpectNone(Ask(std::vector<double>(patch, patch + 63 * 64), 64, 63, 1));
    ExpectNone(Ask(exact, 64, 64, 0));

    Query q;
    EXPECT_EQ(QueryKernelByImage(nullptr, 64, 64, 1, &q.kernel, &q.width, &q.height), 0);
    ExpectNone(q);
}

TEST(ImagePatchLibraryLifecycle, QueriesAfterTearDownFindNothing) {
    InitTransvLibs();
    const ImagePatchEntry* slot0 = CTWImagePatchTransvLibManager::Slot(0);
    const std::vector<double> image(slot0->data, slot0->data + 4096);  // the built-in patch, as turned
    ExpectKernel(Ask(image, 64, 64, 1), 0);
    FreeTransvLibs();
    EXPECT_FALSE(CTWImagePatchTransvLibManager::IsBuilt());
    EXPECT_EQ(CTWImagePatchTransvLibManager::EntryCount(), 34);
    Query q = Ask(image, 64, 64, 1);
    ExpectNone(q);
    EXPECT_EQ(FreeTransvLibs(), 0);  // a second free is harmless
    EXPECT_EQ(CTWImagePatchTransvLibManager::RegisterImagePatch(nullptr), -1);
    EXPECT_EQ(CTWImagePatchTransvLibManager::ReplaceSlot(0, nullptr), nullptr);
    // Building twice in a row does not leak: the first build is freed.
    InitTransvLibs();
    InitTransvLibs();
    EXPECT_TRUE(CTWImagePatchTransvLibManager::IsBuilt());
    FreeTransvLibs();
}

}  // namespace
