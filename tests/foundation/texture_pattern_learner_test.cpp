/*
 * Runs the pattern learner over numbered picture names with a fake loader in place of real files,
 * then checks bit packing separately. The loader records each name it is asked for, which lets the
 * tests see which pictures were requested and that refused parameters never reach it. Each learner
 * test clears that shared list first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "foundation/texture_pattern_learner.h"

namespace {

std::vector<std::string> loaded;

// Picture k is a 40 x 30 checkerboard; the name "missing_..." cannot be read.
int FakeLoader(const char* name, std::uint32_t, int** mask, int* width, int* height) {
    loaded.push_back(name);
    // A failed load returns before the outputs are set, so the caller must not use the mask or its
    // size.
    if (std::string(name).find("missing") != std::string::npos) return -1;
    *width = 40;
    *height = 30;
    *mask = static_cast<int*>(std::malloc(sizeof(int) * 40 * 30));
    for (int i = 0; i < 40 * 30; ++i) (*mask)[i] = ((i % 40) + (i / 40)) % 2;
    return 0;
}

PatternLearningParams Params(const wchar_t* pattern, unsigned first, unsigned last, unsigned step, unsigned pw,
                             unsigned ph) {
    PatternLearningParams p{};
    std::wcsncpy(p.namePattern, pattern, 1023);
    p.first = first;
    p.last = last;
    p.step = step;
    p.imageType = 4;
    p.patchWidth = pw;
    p.patchHeight = ph;
    return p;
}

}  // namespace

TEST(TexturePatternLearner, WalksTheNumberedSeriesInclusive) {
    loaded.clear();
    PatternLearningParams p = Params(L"pics/frame_%03d.png", 2, 8, 3, 5, 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTextureLocalPatternLearner::LearnPatterns(&p, FakeLoader), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, (std::vector<std::string>{"pics/frame_002.png", "pics/frame_005.png", "pics/frame_008.png"}));
    // The learner changes the caller's parameters: an inclusive last of 8 comes back as 9. Reusing
    // the same record would therefore walk a different range.
    EXPECT_EQ(p.last, 9u);
}

TEST(TexturePatternLearner, LargestPatchFitsAndLargerOnesAreRefused) {
    loaded.clear();
    PatternLearningParams fits = Params(L"p%d", 0, 0, 1, 16, 12);  // 192 pixels
    EXPECT_EQ(CTextureLocalPatternLearner::LearnPatterns(&fits, FakeLoader), 0);
    EXPECT_EQ(loaded.size(), 1u);
    struct Case {
        const wchar_t* pattern;
        unsigned step, pw, ph;
    };
    // The refusals in order: 17 * 12 = 204 pixels exceeds the 192 that fit, 1200 does too, a zero
    // width, a zero step, then patterns without exactly one plain integer conversion.
    const Case refused[] = {
        {L"p%d", 1, 17, 12}, {L"p%d", 1, 40, 30},  {L"p%d", 1, 0, 4},   {L"p%d", 0, 3, 3},
        {L"p%s", 1, 3, 3},   {L"p%d_%d", 1, 3, 3}, {L"plain", 1, 3, 3}, {L"p%ld", 1, 3, 3},
    };
    for (const Case& c : refused) {
        PatternLearningParams p = Params(c.pattern, 0, 4, c.step, c.pw, c.ph);
        EXPECT_EQ(CTextureLocalPatternLearner::LearnPatterns(&p, FakeLoader), -1);
        EXPECT_EQ(p.last, 4u);
    }
    // Still the one load from the accepted call, so validation comes before any picture is
    // requested.
    EXPECT_EQ(loaded.size(), 1u);
}

TEST(TexturePatternLearner, UnreadablePicturesAreReportedAndSkipped) {
    loaded.clear();
    PatternLearningParams p = Params(L"missing_%d.png", 1, 2, 1, 3, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTextureLocalPatternLearner::LearnPatterns(&p, FakeLoader), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot open file missing_1.png\n"), std::string::npos);
    EXPECT_NE(out.find("Cannot open file missing_2.png\n"), std::string::npos);
    // The doubled percent sign becomes a single one in the name, and leaving out the loader uses
    // the default.
    PatternLearningParams withDefault = Params(L"%d%%.png", 1, 1, 1, 3, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTextureLocalPatternLearner::LearnPatterns(&withDefault), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open file 1%.png"), std::string::npos);
}

TEST(TexturePatternLearner, PackBits) {
    const std::vector<int> values = {1, 0, 1, 1, 0, 0, 0, 0, 1, 2, -1, 1};
    unsigned char bits[2] = {0xff, 0xff};
    // Value i goes to bit i % 8 of byte i / 8, lowest bit first, so ones at 0, 2 and 3 give 1 + 4
    // + 8 = 0x0d. Only the value 1 sets a bit; 2 and -1 clear theirs.
    PackBitsFromInts(bits, values.data(), 4, 3);
    EXPECT_EQ(bits[0], 0x0d);
    EXPECT_EQ(bits[1], 0xf9);  // bits 8 and 11 set, 9 and 10 cleared, 12-15 untouched
}
