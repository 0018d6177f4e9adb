/*
 * Checks the image patches in two states: as the nine loaders leave them, and as the complete
 * library build leaves them after the quarter turn. The first group of tests compares slots,
 * kernel records and pixel figures with the tables below. The second group pastes turned patches
 * into a photograph with Photograph and Paste, and Lookup then tells which kernel record the query
 * finds. Both fixtures work on the same static registry, so each one frees it in TearDown, and the
 * next test starts from an empty one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "kernel_library/image_patch_library.h"
#include "kernel_library/sample_kernel_library.h"
#include "kernel_library/transdb.h"
#include "patch_data/image_patch_loaders.h"
#include "patch_data/image_patch_loading.h"

namespace {

using TWKernelLibTransv::CTWImagePatchTransvLibManager;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

// The sample kernel of every registry slot.
const int kSlotKernel[34] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4,  4,  4,  4,  5,  5,
                             5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 9, 11, 11, 11, 13, 13, 14};

// The figures the system gives for every patch, as loaded (before the quarter turn); 0 or -1
// where a figure is not given.
struct SlotFigures {
    int slot;
    int minLevel;
    int maxLevel;
    double meanValue;                // mean of the 4096 values, to five decimals
    double meanLevel;                // mean grey level, to two decimals
    long sum;                        // sum of the grey levels
    int distinct;                    // number of distinct levels
    int zeros;                       // number of values 0.0
    const char* row0;                // levels of row 0 from column 0
    const char* row63Tail;           // levels of row 63 ending at column 63
    int corner0Right;                // level at row 0, column 63
    int corner63Left;                // level at row 63, column 0
    std::vector<double> row0Values;  // values of row 0 from column 0
};

// clang-format off
const SlotFigures kFigures[] = {
    {0, 10, 117, 0.21891, 0, -1, -1, -1, "", "", -1, -1, {0.42353, 0.42353, 0.42353, 0.41961}},
    {1, 13, 123, 0.24132, 0, -1, -1, -1, "", "", -1, -1, {0.44706, 0.44314, 0.43922, 0.43529}},
    {2, 15, 184, 0.50487, 0, -1, -1, -1, "", "", -1, -1, {0.71373, 0.71373, 0.70980, 0.71373}},
    {3, 8, 201, 0.38966, 0, -1, -1, -1, "", "", -1, -1, {0.73725, 0.72941, 0.71373, 0.68235}},
    {4, 11, 247, 0.58519, 0, -1, -1, -1, "", "", -1, -1, {0.69020, 0.69412, 0.71765, 0.74118}},
    {5, 0, 144, 0.27470, 0, -1, -1, 31, "", "", -1, -1, {0.49020, 0.49020, 0.49020, 0.49020}},
    {6, 13, 233, 0.55213, 0, -1, -1, -1, "", "", -1, -1, {0.78431, 0.78431, 0.78039, 0.78039}},
    {7, 20, 229, 0.50430, 0, -1, -1, -1, "", "", -1, -1, {0.73725, 0.74118, 0.74510, 0.62745}},
    {8, 14, 244, 0.50004, 0, -1, -1, -1, "119 117 115 110 115 119 129 131", "", -1, -1, {}},
    {9, 69, 130, 0.39091, 0, -1, -1, -1, "71 71 70 70 70 72 72 71", "", -1, -1, {}},
    {10, 90, 136, 0.46715, 0, -1, -1, -1, "114 115 113 115 115 113 115 116", "", -1, -1, {}},
    {11, 115, 156, 0.58022, 0, -1, -1, -1, "150 150 150 151 152 152 152 152", "", -1, -1, {}},
    {12, 109, 152, 0.55062, 0, -1, -1, -1, "151 151 150 150 149 150 150 150", "", -1, -1, {}},
    {13, 79, 159, 0.45339, 0, -1, -1, -1, "114 115 116 117 118 118 119 117", "", -1, -1, {}},
    {14, 66, 151, 0.46750, 0, -1, -1, -1, "106 106 104 103 103 102 102 103", "", -1, -1, {}},
    {15, 6, 219, 0.23456, 0, -1, -1, -1, "72 77 84 89 95 105 118 135", "", -1, -1, {}},
    {16, 122, 226, 0, 197.81, -1, 105, -1, "169 173 176 179 181 181 183 184", "205 206 206 206 207 209 210 208", 156, 204, {}},
    {17, 39, 195, 0, 135.15, -1, 156, -1, "176 176 176 176 177 177 177 179", "169 169 170 171 171 171 172 172", 106, 133, {}},
    {18, 130, 188, 0, 174.92, -1, 59, -1, "185 186 187 186 186 185 186 185", "180 181 181 181 180 180 180 181", 179, 187, {}},
    {19, 23, 135, 0, 78.76, -1, 113, -1, "131 132 132 131 130 132 133 132", "70 74 79 81 81 80 81 82", 120, 86, {}},
    {20, 28, 120, 0, 68.13, -1, 93, -1, "45 46 46 46 45 46 47 44", "37 41 42 44 39 34 32 33", 46, 118, {}},
    {21, 69, 223, 0, 149.75, -1, 155, -1, "199 197 190 186 180 177 171 168", "188 184 178 172 167 165 165 168", 92, 222, {}},
    {22, 74, 218, 0, 144.60, -1, 141, -1, "209 208 207 207 205 201 202 194", "96 94 93 92 92 93 89 91", 144, 186, {}},
    {23, 150, 195, 0, 185.33, -1, 46, -1, "195 195 195 194 194 194 194 194", "193 193 193 193 193 193 193 193", 184, 194, {}},
    {24, 133, 195, 0, 171.93, 704240, 63, -1,
     "186 186 186 185 186 186 186 185 185 184 184 183 183 182 181 181 180 180 178 176 175 174 173 171 169 166 164 162 159 158 156 153 "
     "152 151 150 147 145 143 141 139 140 138 137 138 138 136 135 134 133 133 133 135 135 136 136 137 138 138 138 140 141 143 146 149",
     "", -1, -1, {}},
    {25, 138, 194, 0, 169.69, 695048, 57, -1,
     "153 152 152 152 151 152 154 156 154 155 154 155 157 158 159 159 160 161 164 166 168 171 174 174 172 170 168 167 167 168 167 167 "
     "165 164 163 162 159 158 156 156 152 149 150 148 147 147 146 146 146 147 149 151 153 151 151 156 157 158 158 158 158 160 161 162",
     "", -1, -1, {}},
    {26, 79, 250, 0, 182.92, 749234, 160, -1,
     "241 240 235 238 242 244 241 234 226 221 214 216 223 232 239 235 223 211 206 216 229 236 235 229 223 219 217 216 216 222 227 226 "
     "217 209 206 211 219 228 232 232 228 224 216 212 212 221 234 241 238 233 217 213 217 230 237 236 234 237 222 209 179 196 226 225",
     "", -1, -1, {}},
    {27, 32, 234, 0, 90.14, 369198, 194, -1,
     "47 45 48 52 50 44 53 87 123 147 154 156 150 149 155 158 157 157 157 157 156 154 152 149 147 135 136 139 145 151 154 152 "
     "149 162 163 170 160 150 93 64 61 56 54 52 50 48 45 43 41 45 46 48 50 53 55 57 58 59 59 61 63 65 66 68",
     "", -1, -1, {}},
    {28, 25, 192, 0, 87.26, 357431, 160, -1,
     "58 58 60 59 54 54 54 53 51 51 48 48 49 50 50 50 47 46 47 47 48 48 50 50 50 51 51 52 55 53 54 53 "
     "52 53 57 61 66 67 69 69 68 69 70 70 75 76 74 66 58 54 53 53 55 55 54 54 53 53 53 52 50 50 50 49",
     "", -1, -1, {}},
    {29, 57, 183, 0, 125.47, 513918, 123, -1,
     "66 63 57 66 73 71 81 102 108 102 104 109 111 112 113 111 114 123 130 126 120 121 128 130 125 120 122 121 120 119 120 122 "
     "122 122 122 122 123 125 121 116 115 117 114 112 111 110 111 116 117 113 113 116 120 120 119 123 130 132 141 138 134 131 133 130",
     "", -1, -1, {}},
    {30, 7, 195, 0, 96.47, 395142, 185, -1,
     "83 84 87 92 93 91 83 75 70 67 65 67 71 73 75 80 85 91 96 101 106 109 115 124 130 138 147 151 148 146 145 139 "
     "130 124 124 127 122 118 113 106 100 93 83 75 72 68 64 63 59 61 62 63 63 65 68 69 72 73 74 72 69 67 63 61",
     "", -1, -1, {}},
    {31, 44, 139, 0, 100.71, 412515, 96, -1,
     "96 96 95 96 95 95 95 95 95 95 95 95 95 95 96 95 96 95 95 95 95 95 94 95 95 95 95 95 95 95 95 95 "
     "95 95 94 94 95 94 94 94 93 94 94 94 94 94 94 94 94 93 93 93 94 93 93 92 93 93 92 91 92 92 92 91",
     "", -1, -1, {}},
    {32, 58, 139, 0, 107.57, 440616, 82, -1,
     "137 138 137 138 137 136 102 65 124 137 137 131 114 88 83 80 79 88 102 103 103 104 106 109 100 88 83 80 79 77 78 83 "
     "97 102 102 100 99 99 98 96 92 69 70 71 75 78 96 136 136 136 136 120 58 110 136 136 136 136 137 136 135 135 136 135",
     "", -1, -1, {}},
    {33, 25, 163, 0, 96.62, 395756, 133, -1,
     "55 43 29 27 25 25 30 34 31 34 43 49 57 55 70 84 92 100 93 100 106 107 96 94 102 102 101 106 106 107 108 109 "
     "109 107 99 96 89 95 100 103 114 111 108 113 120 129 135 137 138 141 143 140 145 147 139 139 140 133 127 127 126 127 126 125",
     "", -1, -1, {}},
};
// clang-format on

std::vector<int> Levels(const char* text) {
    // Empty text gives an empty vector, so the loops over it compare nothing for a slot without
    // that figure.
    std::vector<int> levels;
    std::istringstream in(text);
    for (int level; in >> level;) levels.push_back(level);
    return levels;
}

// The loaders in the order the library's build calls them, with the next free slot after each.
struct Loader {
    int (*load)();
    int nextFreeSlot;
};
// The slot numbers hold only in this order: group 1 leaves slots 0 to 3 taken, group 2 adds 4 to
// 7, and the last group adds just 32 and 33.
const Loader kLoaders[] = {{LoadImagePatchGroup1, 4},  {LoadImagePatchGroup2, 8},  {LoadImagePatchGroup3, 12},
                           {LoadImagePatchGroup4, 16}, {LoadImagePatchGroup5, 20}, {LoadImagePatchGroup6, 24},
                           {LoadImagePatchGroup7, 28}, {LoadImagePatchGroup8, 32}, {LoadImagePatchGroup9, 34}};

// The nine loaders run on an empty registry, without the quarter turn: the patches as loaded.
class LoadedPatches : public ::testing::Test {
protected:
    // A registry that cannot be created ends SetUp at once; googletest then skips the test body
    // but still runs TearDown.
    void SetUp() override {
        ASSERT_EQ(CTWImagePatchTransvLibManager::CreateRegistry(), 0);
        for (const Loader& loader : kLoaders) {
            EXPECT_EQ(loader.load(), 0);
            EXPECT_EQ(CTWImagePatchTransvLibManager::NextFreeSlot(), loader.nextFreeSlot);
        }
    }
    void TearDown() override { CTWImagePatchTransvLibManager::FreeImagePatchLib(); }
};

TEST_F(LoadedPatches, EachSlotHasAnEntryOfItsOwnWithItsKernelRecord) {
    // Entry and data addresses go into one set, so a failed insert means that two slots share an
    // entry or a buffer.
    std::set<const void*> seen;
    for (int s = 0; s < 34; ++s) {
        SCOPED_TRACE(s);
        const ImagePatchEntry* e = CTWImagePatchTransvLibManager::Slot(s);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->data, nullptr);
        EXPECT_TRUE(seen.insert(e).second);
        EXPECT_TRUE(seen.insert(e->data).second);
        EXPECT_EQ(e->width, 64);
        EXPECT_EQ(e->height, 64);
        EXPECT_EQ(e->slices, 1);
        // The kernel table is not built yet at this point, so the test compares the record's
        // address; width and height are read only after the build below.
        EXPECT_EQ(e->kernel, CTWKernelLibManager2Transv::Record(kSlotKernel[s]));  // the record itself
    }
    // Once that table is built, the records show the kernels' sizes.
    ASSERT_EQ(CTWKernelLibManager2Transv::BuildKernelTable(), 0);
    // Indexed by kernel number, width first: slot 31 has kernel 13, so its record must read 25 x
    // 2. Kernels 3 and 4 are both 51 x 3, so only the address check above can tell them apart.
    const int sizes[][2] = {{25, 19}, {21, 9}, {13, 23}, {51, 3},  {51, 3},  {41, 7}, {75, 75}, {39, 21},
                            {23, 23}, {13, 1}, {19, 17}, {21, 21}, {59, 39}, {25, 2}, {13, 27}};
    for (int s = 0; s < 34; ++s) {
        const KernelRecord* k = CTWImagePatchTransvLibManager::Slot(s)->kernel;
        EXPECT_EQ(k->width, sizes[kSlotKernel[s]][0]) << s;
        EXPECT_EQ(k->height, sizes[kSlotKernel[s]][1]) << s;
    }
    // The fixture does not build this table, so the test that built it also frees it.
    CTWKernelLibManager2Transv::FreeKernelTable();
}

TEST_F(LoadedPatches, ALoaderFindingNoFreeSlotChangesNothing) {
    const ImagePatchEntry* first = CTWImagePatchTransvLibManager::Slot(0);
    const double* data = first->data;
    // Slots 0 to 33 are taken by now, and the loader still returns 0; that nothing was added shows
    // in the counter staying at 34 and in slot 0 keeping its entry and buffer.
    EXPECT_EQ(LoadImagePatchGroup1(), 0);
    EXPECT_EQ(CTWImagePatchTransvLibManager::NextFreeSlot(), 34);
    EXPECT_EQ(CTWImagePatchTransvLibManager::Slot(0), first);
    EXPECT_EQ(first->data, data);
}

TEST(ImagePatchValue, IsTheLevelOver255ToFiveDecimals) {
    // Examples the system gives, then every level against its decimal text.
    const struct {
        int level;
        double value;
    } examples[] = {{0, 0.0},      {10, 0.03922}, {25, 0.09804}, {45, 0.17647},  {117, 0.45882}, {119, 0.46667},
                    {130, 0.5098}, {181, 0.7098}, {204, 0.8},    {226, 0.88627}, {247, 0.96863}, {255, 1.0}};
    for (const auto& e : examples) EXPECT_EQ(ImagePatchValue(e.level), e.value) << e.level;
    for (int level = 0; level <= 255; ++level) {
        // Adding 255, half the divisor, rounds to nearest: level 25 gives 5000255 / 510 = 9804,
        // that is 0.09804. An exact half cannot occur: level * 200000 and 510 are both even, so
        // the remainder is even too, while a half would need a remainder of 255.
        const long units = (level * 200000L + 255) / 510;  // level / 255 in units of 1e-5, rounded
        char text[16];
        // Padding to five digits keeps the leading zero of a fraction such as 9804; level 255
        // gives 100000 units and prints as 1.00000.
        std::snprintf(text, sizeof text, "%ld.%05ld", units / 100000, units % 100000);
        EXPECT_EQ(ImagePatchValue(level), std::strtod(text, nullptr)) << level;
    }
}

TEST_F(LoadedPatches, EveryPatchMeetsItsFigures) {
    for (const SlotFigures& f : kFigures) {
        SCOPED_TRACE(f.slot);
        const double* v = CTWImagePatchTransvLibManager::Slot(f.slot)->data;
        std::vector<int> level(4096);
        double valueSum = 0.0;
        long levelSum = 0;
        for (int i = 0; i < 4096; ++i) {
            // A value rounded to five decimals is at most 0.000005 from level / 255, so times 255
            // it is off by about 0.0013 at most and rounding recovers the level: 0.09804 * 255 =
            // 25.0002 gives 25.
            level[i] = static_cast<int>(std::lround(v[i] * 255.0));
            ASSERT_TRUE(level[i] >= 0 && level[i] <= 255) << i;
            ASSERT_EQ(v[i], ImagePatchValue(level[i])) << i;  // a level's value, bit for bit
            valueSum += v[i];
            levelSum += level[i];
        }
        EXPECT_EQ(*std::min_element(level.begin(), level.end()), f.minLevel);
        EXPECT_EQ(*std::max_element(level.begin(), level.end()), f.maxLevel);
        // The tolerance is half a unit of the last decimal given; a mean of 0 marks a figure that
        // is absent.
        if (f.meanValue > 0) {
            EXPECT_LT(std::abs(valueSum / 4096 - f.meanValue), 0.5e-5);
        }
        // Slot 24, for example: 704240 / 4096 = 171.934, which is within 0.005 of 171.93.
        if (f.meanLevel > 0) {
            EXPECT_LT(std::abs(levelSum / 4096.0 - f.meanLevel), 0.005);
        }
        if (f.sum >= 0) {
            EXPECT_EQ(levelSum, f.sum);
        }
        if (f.distinct >= 0) {
            EXPECT_EQ(std::set<int>(level.begin(), level.end()).size(), size_t(f.distinct));
        }
        if (f.zeros >= 0) {
            EXPECT_EQ(std::count(v, v + 4096, 0.0), f.zeros);
        }
        const std::vector<int> row0 = Levels(f.row0), tail = Levels(f.row63Tail);
        for (size_t c = 0; c < row0.size(); ++c) EXPECT_EQ(level[c], row0[c]) << "row 0, column " << c;
        for (size_t i = 0; i < tail.size(); ++i) {
            // The tail is aligned to the right edge: eight levels start at column 64 - 8 = 56 and
            // end at column 63.
            const size_t c = 64 - tail.size() + i;
            EXPECT_EQ(level[63 * 64 + c], tail[i]) << "row 63, column " << c;
        }
        if (f.corner0Right >= 0) {
            EXPECT_EQ(level[63], f.corner0Right);
        }
        if (f.corner63Left >= 0) {
            EXPECT_EQ(level[63 * 64], f.corner63Left);
        }
        for (size_t c = 0; c < f.row0Values.size(); ++c) EXPECT_EQ(v[c], f.row0Values[c]) << "row 0, column " << c;
    }
}

TEST_F(LoadedPatches, FiguresAcrossSlots) {
    std::set<int> union16To23;
    double largest0To7 = 0.0;
    for (int s = 0; s < 34; ++s) {
        const double* v = CTWImagePatchTransvLibManager::Slot(s)->data;
        for (int i = 0; i < 4096; ++i) {
            const int level = static_cast<int>(std::lround(v[i] * 255.0));
            if (s >= 8 && s <= 15) {
                EXPECT_TRUE(level != 0 && level != 255) << s;
            }
            if (s >= 16 && s <= 23) union16To23.insert(level);
            if (s <= 7) largest0To7 = std::max(largest0To7, v[i]);
        }
    }
    // The largest value comes from slot 4, the only one of these eight that reaches level 247.
    EXPECT_EQ(largest0To7, 0.96863);                 // level 247, below 1.0
    // 204 distinct levels with 23 as the smallest and 226 as the largest leave no gap. The size is
    // asserted first, so begin and rbegin are not dereferenced on an empty set.
    ASSERT_EQ(union16To23.size(), 226u - 23u + 1u);  // every level from 23 to 226
    EXPECT_EQ(*union16To23.begin(), 23);
    EXPECT_EQ(*union16To23.rbegin(), 226);
}

// The built library: every patch turned a quarter turn, turned (i, j) = loaded (j, 63 - i).
class BuiltLibrary : public ::testing::Test {
protected:
    // InitTransvLibs does the whole build, kernel table included, so the records' data and sizes
    // can be read without the extra build step that LoadedPatches needs.
    void SetUp() override { ASSERT_EQ(InitTransvLibs(), 0); }
    void TearDown() override { FreeTransvLibs(); }
    // Hands out the registry's own buffer, not a copy, so the pointer must not be used after
    // TearDown.
    static const double* Turned(int slot) { return CTWImagePatchTransvLibManager::Slot(slot)->data; }
};

TEST_F(BuiltLibrary, QuarterTurnPutsLoadedCellsWhereExpected) {
    // Slot 0's row 0 begins 0.42353, 0.42353, 0.42353, 0.41961: column 0 of rows 63, 62, 61, 60.
    const double head[] = {0.42353, 0.42353, 0.42353, 0.41961};
    // Loaded (0, k) becomes turned (63 - k, 0), because j = 0 and 63 - i = k: k = 3 lands in row
    // 60, at index 3840, and must hold 0.41961.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Turned(0)[(63 - k) * 64], head[k]) << k;
    EXPECT_EQ(Turned(8)[63 * 64], 0.46667);         // slot 8's loaded (0, 0), level 119
    // Turned (0, 0) is loaded (0, 63), the right end of row 0, which kFigures also gives as level
    // 46 for slot 20.
    EXPECT_EQ(Turned(20)[0], ImagePatchValue(46));  // slot 20's loaded (0, 63)
    EXPECT_EQ(Turned(20)[0], 0.18039);
    EXPECT_EQ(Turned(33)[63 * 64 + 0], 0.21569);    // slot 33's loaded (0, 0), level 55
    EXPECT_EQ(Turned(33)[(63 - 4) * 64], 0.09804);  // its loaded (0, 4), level 25
}

// Planes of a real photograph (the bundled one), cut to width x height, as the background into
// which patches are pasted.
std::vector<double> Photograph(int width, int height, int channels) {
    int w = 0, h = 0, c = 0;
    double* photo =
        CMySimpleImageIO::LoadImagePlanes((std::string(SOURCE_DIR) + "/data/photo.png").c_str(), &w, &h, &c);
    // This is an EXPECT because a googletest ASSERT works only in a function returning void; a
    // failed load is recorded and the caller goes on with a flat 0.5 picture.
    EXPECT_NE(photo, nullptr);
    std::vector<double> image(static_cast<size_t>(width) * height * channels, 0.5);
    if (!photo) return image;
    // Planes are stored one after another, so plane ch starts at ch * height * width. The modulo
    // operations wrap around when the photograph has fewer planes, rows or columns than asked for:
    // with c = 1, all output planes are copies of plane 0.
    for (int ch = 0; ch < channels; ++ch)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image[(static_cast<size_t>(ch) * height + y) * width + x] =
                    photo[(static_cast<size_t>(ch % c) * h + (y + 40) % h) * w + (x + 100) % w];
    // The caller owns the loaded planes and releases them with free, not delete.
    std::free(photo);
    return image;
}

// The caller must keep x0 + 64 <= width, y0 + 64 <= height and plane below the channel count,
// because the indices are used as they are.
void Paste(std::vector<double>& image, int width, int height, int plane, int x0, int y0, const double* patch) {
    for (int r = 0; r < 64; ++r)
        for (int x = 0; x < 64; ++x)
            image[(static_cast<size_t>(plane) * height + y0 + r) * width + x0 + x] = patch[r * 64 + x];
}

// Translates the query's answer back into a record, so that tests can compare records by address.
// It also checks the answer itself: a miss must come with sizes of -1, a hit with the sizes of the
// record that owns the returned data. Null means no match.
const KernelRecord* Lookup(const std::vector<double>& image, int width, int height, int channels) {
    double* kernel = nullptr;
    int kw = 0, kh = 0;
    EXPECT_EQ(QueryKernelByImage(image.data(), width, height, channels, &kernel, &kw, &kh), 0);
    if (!kernel) {
        EXPECT_EQ(kw, -1);
        EXPECT_EQ(kh, -1);
        return nullptr;
    }
    for (int k = 0; k < 15; ++k) {
        const KernelRecord* r = CTWKernelLibManager2Transv::Record(k);
        // The query hands out the record's own data pointer, so equal addresses identify the
        // record even when two kernels have the same size.
        if (r->data == kernel) {
            EXPECT_EQ(kw, r->width);
            EXPECT_EQ(kh, r->height);
            return r;
        }
    }
    ADD_FAILURE() << "the kernel is no record of the second instance";
    return nullptr;
}

TEST_F(BuiltLibrary, APictureHoldingATurnedPatchFindsItsSlotsKernel) {
    const int width = 96, height = 80;
    for (int s = 0; s < 34; ++s) {
        SCOPED_TRACE(s);
        std::vector<double> image = Photograph(width, height, 3);
        // The modulo values vary plane and position with the slot but keep the patch inside: x0 is
        // at most 32 and 32 + 64 = 96, y0 is at most 16 and 16 + 64 = 80. Slot 32 goes into plane
        // 2 at column 32, row 15.
        Paste(image, width, height, s % 3, s % 33, s % 17, Turned(s));
        EXPECT_EQ(Lookup(image, width, height, 3), CTWKernelLibManager2Transv::Record(kSlotKernel[s]));
    }
}

TEST_F(BuiltLibrary, SeveralPatchesInOnePictureAgreeOnlyWhenTheyShareAKernelRecord) {
    struct Case {
        int first, second;
        int kernel;  // -1: none
    };
    const Case cases[] = {
        {31, 32, 13},  // both kernel 13
        {9, 10, 3},    // both kernel 3
        {18, 20, 6},   // both kernel 6
        {10, 11, -1},  // kernels 3 and 4: different records of the same size
        {0, 3, -1},    // kernels 0 and 1
        {33, 32, -1},  // kernels 14 and 13
    };
    const int width = 160, height = 72;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        std::vector<double> image = Photograph(width, height, 1);
        // The patches cover columns 2 to 65 and 90 to 153 of 160, and rows 3 to 66 and 5 to 68 of
        // 72, so neither overwrites the other.
        Paste(image, width, height, 0, 2, 3, Turned(c.first));
        Paste(image, width, height, 0, 90, 5, Turned(c.second));
        // Matches with different records must give no kernel at all, not the first one found:
        // slots 10 and 11 give null although both kernels are 51 x 3.
        EXPECT_EQ(Lookup(image, width, height, 1),
                  c.kernel < 0 ? nullptr : CTWKernelLibManager2Transv::Record(c.kernel));
    }
}

TEST_F(BuiltLibrary, TheBundledPhotographsMatchNoPatch) {
    for (const char* name : {"photo.png", "blurred.png"}) {
        SCOPED_TRACE(name);
        int w = 0, h = 0, c = 0;
        double* image =
            CMySimpleImageIO::LoadImagePlanes((std::string(SOURCE_DIR) + "/data/" + name).c_str(), &w, &h, &c);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Lookup(std::vector<double>(image, image + static_cast<size_t>(w) * h * c), w, h, c), nullptr);
        std::free(image);
    }
}

}  // namespace
