/*
 * Checks the reading of a command line by a constant description: a usage text, a list of argument
 * specifications and the number of required ones. The helper Read builds an argument vector, runs
 * ArgumentValues::Read on it and captures what was printed. Accepted lines are then queried by
 * position, with the first argument after the program name at 1. Refused lines must print one line
 * for the first fault found, if there is one to name, followed by the usage text. Three
 * descriptions cover strict ranges and words, wide ranges with loose word matching, and whole
 * numbers from a list.
 */
#include "platform/console/tool_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Positions follow this order, so side is 2 and type is 6. kOpen excludes both ends of the range,
// and the last text of an entry is its default.
constexpr console::ArgumentSpec kList[] = {
    console::Input(console::ArgumentKind::kPicture, "input"),    console::Integer("side", 1, 1024, "5"),
    console::Number("ratio", 0.0, 1.0, "0.5", console::kOpen),   console::Choice("word", "blur|deblur", "blur"),
    console::Number("weight", 0.0, console::kUnbounded, "0.01"), console::Integer("type", 0, 1, "1"),
};
// The 4 is the count of required arguments: weight and type may be left out.
constexpr console::ToolArguments kDescription = console::DescribeArguments("Usage: %s input side ...\n", kList, 4);

// Reads the line {"tool", texts...} by a description; returns the result and what was printed.
bool Read(std::vector<std::string> texts, console::ArgumentValues* values, std::string* printed,
          const console::ToolArguments& description = kDescription) {
    // The program name takes index 0, which moves the given texts to 1 and up; it also fills the
    // %s of the usage text.
    texts.insert(texts.begin(), "tool");
    std::vector<char*> argv;
    // The pointers are taken only after the insertion above, which moves the strings and could
    // leave earlier pointers dangling.
    for (std::string& text : texts) argv.push_back(text.data());
    testing::internal::CaptureStdout();
    const bool read = values->Read(description, static_cast<int>(argv.size()), argv.data());
    *printed = testing::internal::GetCapturedStdout();
    return read;
}

TEST(ToolArguments, ReadsNumbersAndChoicesWithTheirDefaults) {
    console::ArgumentValues values;
    std::string printed;
    ASSERT_TRUE(Read({"in.png", "+12", "0.25", "deblur"}, &values, &printed)) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(values.Integer(2), 12);
    EXPECT_EQ(values.Number(3), 0.25);
    // A choice is returned as its zero-based place in the list, so deblur in "blur|deblur" is 1.
    EXPECT_EQ(values.Choice(4), 1);
    EXPECT_FALSE(values.Given(5));
    // The fallback passed by the caller wins over the default of 0.01 in the description.
    EXPECT_EQ(values.Number(5, 0.002), 0.002);  // left out: the fallback

    // A seventh text beyond the six described is accepted without a message.
    ASSERT_TRUE(Read({"in.png", "1", "1e-3", "blur", "0", "0", "extra"}, &values, &printed)) << printed;
    EXPECT_TRUE(values.Given(6));
    EXPECT_EQ(values.Number(5, 0.002), 0.0);  // given as 0: kept as 0
    EXPECT_EQ(values.Integer(6), 0);
}

TEST(ToolArguments, RefusesWithALineNamingTheArgumentAndTheUsage) {
    const std::string usage = "Usage: tool input side ...\n";
    // The wording depends on the stage that refuses. 2147483648 is read as a number and then fails
    // the range, while the twenty-digit text does not fit 64 bits and is reported as no whole
    // number. A value under a lower bound of 1 gets "greater than zero", and the range 0 to 1 gets
    // "0 or 1".
    const struct {
        std::vector<std::string> texts;
        // Empty when arguments are missing, since then the usage text is printed alone.
        std::string line;  // before the usage text
    } cases[] = {
        {{"in.png", "5", "0.5"}, ""},  // too few
        {{"in.png", "abc", "0.5", "blur"}, "side must be a whole number: abc\n"},
        {{"in.png", "1e3", "0.5", "blur"}, "side must be a whole number: 1e3\n"},
        {{"in.png", "0", "0.5", "blur"}, "side must be greater than zero.\n"},
        {{"in.png", "-1", "0.5", "blur"}, "side must be greater than zero.\n"},
        {{"in.png", "2147483648", "0.5", "blur"}, "side must be within [1,1024].\n"},
        {{"in.png", "99999999999999999999", "0.5", "blur"}, "side must be a whole number: 99999999999999999999\n"},
        {{"in.png", "5", "nan", "blur"}, "ratio must be a finite number: nan\n"},
        {{"in.png", "5", "-inf", "blur"}, "ratio must be a finite number: -inf\n"},
        {{"in.png", "5", "1", "blur"}, "ratio must be within (0,1).\n"},
        {{"in.png", "5", "0", "blur"}, "ratio must be within (0,1).\n"},
        {{"in.png", "5", "0.5", "Blur"}, "word must be one of blur|deblur: Blur\n"},
        {{"in.png", "5", "0.5", "deblurring"}, "word must be one of blur|deblur: deblurring\n"},
        {{"in.png", "5", "0.5", "blu"}, "word must be one of blur|deblur: blu\n"},
        {{"in.png", "5", "0.5", ""}, "word must be one of blur|deblur: \n"},
        {{"in.png", "5", "0.5", "blur", "-1"}, "weight must be within [0,inf).\n"},
        {{"in.png", "5", "0.5", "blur", "1e400"}, "weight must be a finite number: 1e400\n"},
        {{"in.png", "5", "0.5", "blur", "1", "2"}, "type must be 0 or 1.\n"},
        {{std::string(256, 'n'), "5", "0.5", "blur"},
         "File name too long (256 characters, at most 255): " + std::string(256, 'n') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console::ArgumentValues values;
        std::string printed;
        EXPECT_FALSE(Read(c.texts, &values, &printed));
        // Comparing the whole output also proves that a refusal stops at one line.
        EXPECT_EQ(printed, c.line + usage);
    }
}

// The forms the entries read some arguments by: any finite number, any but 0, a choice by its
// first letter and a choice by the word the text begins with.
constexpr console::ArgumentSpec kWideList[] = {
    console::AnyNumber("weight", "0"),
    console::NonZeroNumber("strength", "0.2"),
    console::ChoiceByFirstLetter("channel", "R|G|B|r|g|b", "R"),
    console::ChoiceByPrefix("word", "deblur|omega", "deblur"),
    console::Integer("type", console::kSmallestInt, console::kLargestInt, "1"),
};
// All five arguments are required here, so each case below supplies every one.
constexpr console::ToolArguments kWideDescription = console::DescribeArguments("Usage: %s ...\n", kWideList, 5);

TEST(ToolArguments, ReadsWideRangesAndChoicesByLetterOrPrefix) {
    // Letters are matched with their case: "b2" starts with b, at place 5 of R|G|B|r|g|b, while
    // "Green" gives 1. By prefix, "omegaX" begins with omega and gives 1. The second row also
    // holds the lowest finite double and the smallest int, both of which must be kept exactly.
    const struct {
        std::vector<std::string> texts;
        double weight, strength;
        int channel, word;
        long long type;
    } cases[] = {
        {{"-5", "-0.2", "b2", "deblur2", "2"}, -5.0, -0.2, 5, 0, 2},
        {{"-1.7976931348623157e308", "1e-300", "Green", "omegaX", "-2147483648"},
         -1.7976931348623157e308,
         1e-300,
         1,
         1,
         -2147483648LL},
        {{"0", "7", "r", "deblur", "2147483647"}, 0.0, 7.0, 3, 0, 2147483647LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts[0] + " " + c.texts[2] + " " + c.texts[3]);
        console::ArgumentValues values;
        std::string printed;
        ASSERT_TRUE(Read(c.texts, &values, &printed, kWideDescription)) << printed;
        EXPECT_EQ(values.Number(1), c.weight);
        EXPECT_EQ(values.Number(2), c.strength);
        EXPECT_EQ(values.Choice(3), c.channel);
        EXPECT_EQ(values.Choice(4), c.word);
        EXPECT_EQ(values.Integer(5), c.type);
    }
}

TEST(ToolArguments, WideFormsStillRefuseWhatHasNoMeaning) {
    const std::string usage = "Usage: tool ...\n";
    // -0.0 compares equal to 0 and is refused with it. 1e309 is past the largest double, so it
    // counts as not finite. "debl" fails because the text must contain the entire listed word at
    // its start, not the other way round.
    const struct {
        std::vector<std::string> texts;
        std::string line;
    } cases[] = {
        {{"nan", "1", "R", "deblur", "1"}, "weight must be a finite number: nan\n"},
        {{"1e309", "1", "R", "deblur", "1"}, "weight must be a finite number: 1e309\n"},
        {{"1", "0", "R", "deblur", "1"}, "strength must not be 0.\n"},
        {{"1", "-0.0", "R", "deblur", "1"}, "strength must not be 0.\n"},
        {{"1", "1", "x", "deblur", "1"}, "channel must begin with the first letter of one of R|G|B|r|g|b: x\n"},
        {{"1", "1", "", "deblur", "1"}, "channel must begin with the first letter of one of R|G|B|r|g|b: \n"},
        {{"1", "1", "R", "Deblur", "1"}, "word must begin with one of deblur|omega: Deblur\n"},
        {{"1", "1", "R", "debl", "1"}, "word must begin with one of deblur|omega: debl\n"},
        {{"1", "1", "R", "deblur", "2147483648"}, "type must be within [-2147483648,2147483647].\n"},
        {{"1", "1", "R", "deblur", "2.5"}, "type must be a whole number: 2.5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console::ArgumentValues values;
        std::string printed;
        EXPECT_FALSE(Read(c.texts, &values, &printed, kWideDescription));
        EXPECT_EQ(printed, c.line + usage);
    }
}

// A whole number that must be one of listed values is read as a number first, so every spelling
// of 4 is 4; any refusal names the values.
constexpr console::ArgumentSpec kScaleList[] = {console::IntegerOneOf("scale", "2|4", "2")};
constexpr console::ToolArguments kScale = console::DescribeArguments("Usage: %s scale\n", kScaleList, 1);

TEST(ToolArguments, ReadsListedWholeNumbersByTheirValue) {
    // The sign and leading zeros vanish in the conversion, so these texts match the listed 4
    // although none but the first equals it as text.
    for (const char* text : {"4", "+4", "04", "0004"}) {
        console::ArgumentValues values;
        std::string printed;
        ASSERT_TRUE(Read({text}, &values, &printed, kScale)) << text << ": " << printed;
        EXPECT_EQ(values.Integer(1), 4) << text;
    }
    // Unlisted values, malformed numbers and numbers past the int range all get the same line,
    // unlike the plain integer arguments above.
    for (const char* text : {"3", "-4", "4.0", "four", "", "2147483648"}) {
        console::ArgumentValues values;
        std::string printed;
        EXPECT_FALSE(Read({text}, &values, &printed, kScale)) << text;
        EXPECT_EQ(printed, "scale must be one of 2|4: " + std::string(text) + "\nUsage: tool scale\n");
    }
}

}  // namespace
