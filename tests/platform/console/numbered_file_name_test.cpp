/*
 * Checks that a wide-character pattern with exactly one plain integer conversion becomes a narrow
 * file name, and that a refusal leaves the output string as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console/numbered_file_name.h"

namespace {

TEST(NumberedFileName, FormatsOneIntegerConversionAndRefusesEverythingElse) {
    const struct {
        const wchar_t* pattern;
        // Bounds the pattern as well as the result: with 4, the terminator of "%04d.png" is not
        // found among the first four characters.
        std::size_t capacity;
        int number;
        const char* expected;  // null: refused
    } cases[] = {
        {L"%04d.png", 1024, 7, "0007.png"},
        {L"%04d.png", 1024, 12345, "12345.png"},
        {L"%04d.png", 1024, -3, "-003.png"},
        {L"orig_x2/x2_%04d.png", 1024, 9, "orig_x2/x2_0009.png"},
        {L"100%%_%u", 1024, 5, "100%_5"},
        {L"%04d.png", 9, 12345, nullptr},  // "12345.png" and its terminator need 10
        {L"%s.png", 1024, 1, nullptr},
        {L"%d_%d.png", 1024, 1, nullptr},
        {L"%ld.png", 1024, 1, nullptr},
        {L"frame.png", 1024, 1, nullptr},
        {L"%04d.png", 4, 1, nullptr},  // not terminated inside its field
    };
    // The width counts the sign, so -3 under %04d gives -003, while 12345 simply grows past four
    // digits.
    for (const auto& c : cases) {
        std::string name = "untouched";
        const bool ok = console::FormatNumberedName(c.pattern, c.capacity, c.number, &name);
        EXPECT_EQ(ok, c.expected != nullptr) << c.number;
        EXPECT_EQ(name, c.expected ? c.expected : "untouched");
    }
    EXPECT_FALSE(console::HasOneIntegerConversion(nullptr, 16));
}

}  // namespace
