#include "foundation/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/help_information_manager.h"

namespace {

// An unnamed temporary file holding text, positioned at its start.
FILE* TextFile(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

struct Read {
    int result;
    std::string text;
};

// Reads every line as the located-kernel readers do (buffer cleared before each call) until the
// first result that is not positive, which is included.
std::vector<Read> ReadAll(const std::string& text, int size, bool detectCutOff = false) {
    FILE* f = TextFile(text);
    std::vector<char> buffer(size);
    std::vector<Read> reads;
    for (;;) {
        buffer[0] = '\0';
        bool cutOff = false;
        int r = ReadTrimmedLine(buffer.data(), size, f, detectCutOff ? &cutOff : nullptr);
        reads.push_back({cutOff ? 1000 + r : r, r >= 0 ? std::string(buffer.data()) : ""});
        if (r <= 0 || cutOff) break;
    }
    std::fclose(f);
    return reads;
}

}  // namespace

TEST(ReadTrimmedLine, TrimsAndEndsAtBlankLineOrEndOfFile) {
    struct Case {
        const char* text;
        int size;
        std::vector<Read> expected;
    };
    const Case cases[] = {
        {"  12, 34 \r\n", 64, {{6, "12, 34"}, {-2, ""}}},
        {"\t\nabc\n", 64, {{0, ""}}},
        {"first\nx", 64, {{5, "first"}, {1, "x"}, {-2, ""}}},
        {"a b\n \t \nafter blank\n", 64, {{3, "a b"}, {0, ""}}},
        {"tab\tinside\n", 64, {{10, "tab\tinside"}, {-2, ""}}},
        {"", 64, {{-2, ""}}},
        // A line longer than size - 1 comes back in pieces.
        {"abcdefghij\n", 8, {{7, "abcdefg"}, {3, "hij"}, {-2, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Read> reads = ReadAll(c.text, c.size);
        ASSERT_EQ(reads.size(), c.expected.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].result, c.expected[i].result) << "read " << i;
            EXPECT_EQ(reads[i].text, c.expected[i].text) << "read " << i;
        }
    }
}

TEST(ReadTrimmedLine, ReportsLinesLongerThanTheBufferWhenAsked) {
    // 1000 + result marks a read that reported a cut-off line.
    std::vector<Read> cut = ReadAll("abcdefghij\nnext\n", 8, true);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].result, 1007);

    // A line that fills the buffer exactly is no cut: its line end (also "\r\n") is consumed.
    std::vector<Read> exact = ReadAll("abcdefg\r\nhij\nabcdefg", 8, true);
    ASSERT_EQ(exact.size(), 4u);
    EXPECT_EQ(exact[0].result, 7);
    EXPECT_EQ(exact[1].text, "hij");
    EXPECT_EQ(exact[2].result, 7);
    EXPECT_EQ(exact[3].result, -2);
}

TEST(ReadTrimmedLine, NullBufferAndStaleBuffer) {
    FILE* f = TextFile("only\n");
    EXPECT_EQ(ReadTrimmedLine(nullptr, 16, f), -1);
    char buffer[16];
    EXPECT_EQ(ReadTrimmedLine(buffer, 16, f), 4);  // the null call read nothing
    // Past the end, an uncleared buffer still holds the previous line.
    EXPECT_EQ(ReadTrimmedLine(buffer, 16, f), 4);
    EXPECT_STREQ(buffer, "only");
    buffer[0] = '\0';
    EXPECT_EQ(ReadTrimmedLine(buffer, 16, f), -2);
    std::fclose(f);
}

TEST(PrintFormattedMessage, PrintsValuesVerbatimAndCutsAt255Characters) {
    testing::internal::CaptureStdout();
    PrintFormattedMessage("ERROR: bad status: %d\n", -7);
    PrintFormattedMessage("%s\n", "100%d sure");
    PrintFormattedMessage("%s", std::string(400, 'x').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ERROR: bad status: -7\n100%d sure\n" + std::string(255, 'x'));
}

TEST(CHelpInformationManager, CopiesTheUsageTextWithinTheGivenSize) {
    const std::string usage =
        "usage: deblur imageFile outputFileName kernelWidth kernelHeight multiScaleRatio noiseStr "
        "deblurStrength kCutRatio weight1 weight2 weight3 weight4 weight5 modelUnfitStr\n"
        "example: deblur brenvoBlurImage.png brenvoOut.png 27 19 0.618 0.01 0.2 0.06667 0 0 0 0 "
        "0 7\n";
    char large[2048];
    EXPECT_EQ(CHelpInformationManager::GetUsageText(large, sizeof large), static_cast<int>(usage.size()));
    EXPECT_EQ(std::string(large), usage);

    char small[10];
    EXPECT_EQ(CHelpInformationManager::GetUsageText(small, sizeof small), 9);
    EXPECT_STREQ(small, "usage: de");
    EXPECT_EQ(CHelpInformationManager::GetUsageText(small, 0), 0);
}
