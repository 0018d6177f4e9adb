/*
 * Checks the two parsers that turn a whole command-line text into an integer or a finite double.
 * Both report success through the return value and write the output only when they succeed.
 */
#include "platform/console/number_argument.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(NumberArgument, IntegersAreTheWholeArgumentWithinRange) {
    const struct {
        const char* text;
        bool valid;
        long long value;
    } cases[] = {
        {"42", true, 42},
        {"+7", true, 7},
        {"-2147483648", true, INT_MIN},
        {"2147483647", true, INT_MAX},
        {"0", true, 0},
        {"2147483648", false, 0},
        {"4294967306", false, 0},
        {"99999999999999999999", false, 0},
        {"3abc", false, 0},
        {"1e3", false, 0},
        {"3.0", false, 0},
        {" 3", false, 0},
        {"3 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x10", false, 0},
        {"--1", false, 0},
    };
    // 4294967306 is 2^32 + 10, which would pass as 10 if it were cut to 32 bits before the range
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no case expects, so a refused text that still wrote its output would show.
        long long value = -99;
        EXPECT_EQ(console::ParseIntegerArgument(c.text, INT_MIN, INT_MAX, &value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : -99);
    }
    long long value = 0;
    EXPECT_FALSE(console::ParseIntegerArgument(nullptr, 0, 1, &value));
    // The bounds are inclusive limits of the caller: 5 is a well-formed number but lies outside
    // [1,4].
    EXPECT_FALSE(console::ParseIntegerArgument("5", 1, 4, &value));
}

TEST(NumberArgument, FiniteNumbersAreTheWholeArgument) {
    const struct {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"0.01", true, 0.01}, {"1e-3", true, 1e-3}, {"-2.5E+2", true, -250}, {".5", true, 0.5},  {"5.", true, 5.0},
        {"10", true, 10},     {"abc", false, 0},    {"nan", false, 0},       {"inf", false, 0},  {"-inf", false, 0},
        {"1e400", false, 0},  {"", false, 0},       {".", false, 0},         {"1e", false, 0},   {"0x1p-3", false, 0},
        {" 1", false, 0},     {"1 ", false, 0},     {"0.01x", false, 0},     {"1..2", false, 0},
    };
    // Texts that strtod would take are refused here too: nan, inf, hexadecimal floats and leading
    // blanks. 1e400 is refused because it exceeds the range of a double.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -99;
        EXPECT_EQ(console::ParseFiniteArgument(c.text, &value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : -99);
    }
}

}  // namespace
