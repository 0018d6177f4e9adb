/*
 * Drives ParseCommandLine and the option classes through a table of argument lists, then checks
 * single rules apart from it: two options with one name, ownership of copies, direct read() calls
 * and wrong consumption counts. For the table, Arguments builds a writable argv, Parse scans it
 * while both output streams are captured, and the results are read back from the option objects,
 * which stay with the caller. The last tests run the file name helpers over a table of paths and
 * compare texts without regard to letter case.
 */
#include <gtest/gtest.h>

#include "harness/command_line_options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Mutable argument texts as a program's argv would hold them.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& texts) {
        // The range ends one past size() so that the terminating null is copied too; without it
        // the char* handed out would not be a C string.
        for (const std::string& text : texts) storage_.emplace_back(text.c_str(), text.c_str() + text.size() + 1);
        for (auto& text : storage_) pointers_.push_back(text.data());
        // Ends the list with a null pointer, as argv[argc] is in a real program. count() subtracts
        // this entry, so two texts give three pointers and a count of 2.
        pointers_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }
    char* at(int i) { return pointers_[i]; }

private:
    std::vector<std::vector<char>> storage_;
    std::vector<char*> pointers_;
};

struct Output {
    std::string out;
    std::string err;
};

// Scans the texts into the caller's options and returns what was printed meanwhile. The argument
// texts die with args on return, so a string value checked afterwards has to be the option's own
// copy.
Output Parse(const std::vector<std::string>& texts, std::vector<cmdLineReadable*> options, int reportErrors) {
    Arguments args(texts);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParseCommandLine(args.count(), args.argv(), static_cast<int>(options.size()), options.data(), reportErrors);
    // Pushes text still buffered by stdio into the capture before it is read back.
    std::fflush(stdout);
    Output output;
    output.err = testing::internal::GetCapturedStderr();
    output.out = testing::internal::GetCapturedStdout();
    return output;
}

// One row of the table: the arguments and what each option must hold afterwards. A default value
// with a false set mark means the option was left alone, while "--n abc" expects 0 with the mark
// true, so value and mark are checked apart.
struct ParseCase {
    const char* label;
    std::vector<std::string> args;
    int reportErrors;
    int n;
    bool nSet;
    bool vSet;
    float f;
    bool fSet;
    const char* s;  // null: never read
    const char* err;
};

// Options: n (int, default 7), v (flag), f (float, default 1.5), s (text).
// clang-format off
const ParseCase kParseCases[] = {
    // label, arguments, reportErrors,
    //   n, n set, v set, f, f set, s, standard error
    {"no arguments", {}, 1,
     7, false, false, 1.5f, false, nullptr, ""},
    {"value and flag", {"--n", "5", "--v"}, 1,
     5, true, true, 1.5f, false, nullptr, ""},
    {"every kind", {"--s", "out.png", "--f", "-2.5e1", "--v", "--n", "-3"}, 1,
     -3, true, true, -25.0f, true, "out.png", ""},
    {"0.1 is the nearest float", {"--f", "0.1"}, 1,
     7, false, false, 0.1f, true, nullptr, ""},
    {"text that is no number counts as 0", {"--n", "abc"}, 1,
     0, true, false, 1.5f, false, nullptr, ""},
    {"atoi stops at the first stray character", {"--n", "  42x7"}, 1,
     42, true, false, 1.5f, false, nullptr, ""},
    {"a value option swallows a following option", {"--n", "--v"}, 1,
     0, true, false, 1.5f, false, nullptr, ""},
    {"a text option swallows a following option", {"--s", "--n", "4"}, 1,
     7, false, false, 1.5f, false, "--n", "invalid option: 4\n  options must start with a '--'\n"},
    {"the value missing at the end", {"--v", "--n"}, 1,
     7, false, true, 1.5f, false, nullptr, ""},
    {"the later of two wins", {"--n", "3", "--s", "a", "--n", "4", "--s", "b"}, 1,
     4, true, false, 1.5f, false, "b", ""},
    {"names are case-sensitive", {"--N", "5"}, 1,
     7, false, false, 1.5f, false, nullptr,
     "invalid option: --N\npossible options are:\n  n\n  v\n  f\n  s\n"
     "invalid option: 5\n  options must start with a '--'\n"},
    {"silent without reportErrors", {"--N", "5", "plain", "--"}, 0,
     7, false, false, 1.5f, false, nullptr, ""},
    {"a positional argument is reported and skipped", {"photo.png", "--v"}, 1,
     7, false, true, 1.5f, false, nullptr, "invalid option: photo.png\n  options must start with a '--'\n"},
    {"a single dash is no option", {"-v"}, 1,
     7, false, false, 1.5f, false, nullptr, "invalid option: -v\n  options must start with a '--'\n"},
};
// clang-format on

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, ReadsOptionsAndReportsTheRest) {
    const ParseCase& c = GetParam();
    // Built anew for each case, so no value or set mark carries over. The order n, v, f, s in the
    // list passed to Parse is also the order in which the expected error text names the possible
    // options.
    cmdLineInt n("n", 7);
    cmdLineReadable v("v");
    cmdLineFloat f("f", 1.5f);
    cmdLineString s("s");
    const Output output = Parse(c.args, {&n, &v, &f, &s}, c.reportErrors);

    EXPECT_EQ(n.value, c.n);
    EXPECT_EQ(n.set, c.nSet);
    EXPECT_EQ(v.set, c.vSet);
    EXPECT_EQ(f.value, c.f);  // exact: the value is a 32-bit float
    EXPECT_EQ(f.set, c.fSet);
    if (c.s) {
        ASSERT_NE(s.value, nullptr);
        EXPECT_STREQ(s.value, c.s);
        EXPECT_TRUE(s.set);
    } else {
        EXPECT_EQ(s.value, nullptr);
        EXPECT_FALSE(s.set);
    }
    EXPECT_EQ(output.err, c.err);
    // Complaints belong on standard error alone, so standard output must stay empty in every row.
    EXPECT_EQ(output.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             std::string name;
                             // Test names in gtest may hold only letters, digits and underscores,
                             // and must differ within the suite. "0.1 is the nearest float"
                             // becomes "0_1_is_the_nearest_float", so two labels that differ only
                             // in punctuation would clash. The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(CommandLineOptions, LoneDoubleDashListsTheNamesUnlessAnOptionHasAnEmptyName) {
    cmdLineReadable v("v");
    cmdLineInt n("n");
    // After the two dashes the name is empty. It matches neither v nor n, so it is reported like
    // any unknown name, followed by the names in list order.
    EXPECT_EQ(Parse({"--"}, {&v, &n}, 1).err, "invalid option: --\npossible options are:\n  v\n  n\n");

    cmdLineReadable unnamed("");
    // Here the empty name does match an option, so the same argument is accepted silently and
    // marks that option instead.
    EXPECT_EQ(Parse({"--"}, {&v, &unnamed}, 1).err, "");
    EXPECT_TRUE(unnamed.set);
    EXPECT_FALSE(v.set);
}

TEST(CommandLineOptions, OnlyTheFirstOfTwoOptionsWithOneNameIsRead) {
    cmdLineInt first("n", 1), second("n", 2);
    Parse({"--n", "9"}, {&first, &second}, 1);
    EXPECT_EQ(first.value, 9);
    EXPECT_TRUE(first.set);
    // The second option keeps its starting value 2 and stays unset, since the first match ends the
    // search for the name.
    EXPECT_EQ(second.value, 2);
    EXPECT_FALSE(second.set);
}

TEST(CommandLineOptions, OptionsKeepTheirOwnCopiesOfNameAndValue) {
    char name[] = "s";
    cmdLineString s(name);
    // Changing the buffer after construction shows whether the option kept a copy of the name or
    // only the pointer.
    name[0] = 'x';
    EXPECT_STREQ(s.name, "s");

    // Calls the parser directly instead of through Parse, because the argument texts must outlive
    // the scan: at(1) is overwritten afterwards, and the value must still read "first".
    Arguments args({"--s", "first"});
    cmdLineReadable* options[] = {&s};
    ParseCommandLine(args.count(), args.argv(), 1, options, 1);
    args.at(1)[0] = '?';
    EXPECT_STREQ(s.value, "first");
    EXPECT_NE(s.value, args.at(1));
}

TEST(CommandLineOptions, ReadConsumesNothingWithoutRemainingArguments) {
    char text[] = "12";
    char* args[] = {text, nullptr};
    cmdLineInt n("n", 5);
    cmdLineFloat f("f", 2.0f);
    cmdLineString s("s");
    cmdLineReadable flag("v");
    // A count of 0 or below must make a value option return 0 and leave both value and set mark
    // untouched, even though a readable text is present in args.
    for (int remaining : {0, -1}) {
        EXPECT_EQ(n.read(args, remaining), 0);
        EXPECT_EQ(f.read(args, remaining), 0);
        EXPECT_EQ(s.read(args, remaining), 0);
    }
    EXPECT_EQ(n.value, 5);
    EXPECT_EQ(f.value, 2.0f);
    EXPECT_EQ(s.value, nullptr);
    EXPECT_FALSE(n.set || f.set || s.set);
    // A flag needs no argument, so it is set even with none remaining and still reports 0
    // consumed.
    EXPECT_EQ(flag.read(args, 0), 0);
    EXPECT_TRUE(flag.set);
    EXPECT_EQ(n.read(args, 1), 1);
    EXPECT_EQ(n.value, 12);
}

// An option class of a caller's own that claims a count it was not given.
class Misbehaving : public cmdLineReadable {
public:
    Misbehaving(const char* name, int claim) : cmdLineReadable(name), claim_(claim) {}
    int read(char**, int) override {
        set = true;
        return claim_;
    }

private:
    int claim_;
};

TEST(CommandLineOptions, ScanSurvivesBadConsumptionCountsAndNullPointers) {
    // A claim of -3 must not move the scan backwards, and a claim of 100 must not carry it past
    // the four arguments. The null entry in the list has to be skipped for v and greedy behind it
    // to be found. No complaint about "x" is expected, as it falls under the greedy claim.
    Misbehaving negative("neg", -3), greedy("greedy", 100);
    cmdLineReadable v("v");
    Output output = Parse({"--neg", "--v", "--greedy", "x"}, {&negative, nullptr, &v, &greedy}, 1);
    EXPECT_TRUE(negative.set && v.set && greedy.set);
    EXPECT_EQ(output.err, "");

    output = Parse({"--v"}, {}, 1);
    EXPECT_EQ(output.err, "invalid option: --v\npossible options are:\n");
    // A null argv with a count of 3 and no options: the check is simply that the call returns.
    ParseCommandLine(3, nullptr, 0, nullptr, 1);
}

struct FileNameCase {
    const char* path;
    const char* extension;  // null: no piece
    const char* localName;
};

// The extension is the last non-empty piece between dots, the local name the last non-empty piece
// between slashes of either kind. Each helper ignores the other's separators:
// "work/photo.set/image" gives "set/image" and "image". A path without dots is one whole piece,
// and a path made only of separators gives null.
const FileNameCase kFileNameCases[] = {
    {"archive.tar.gz", "gz", "archive.tar.gz"},
    {"readme", "readme", "readme"},
    {"name.", "name", "name."},
    {".hidden", "hidden", ".hidden"},
    {"work\\photo.set\\image", "set\\image", "image"},
    {"work/photo.set/image", "set/image", "image"},
    {"work\\images\\a.png", "png", "a.png"},
    {"a/b.png", "png", "b.png"},
    {"folder\\", "folder\\", "folder"},
    {"dir//sub/\\", "dir//sub/\\", "sub"},
    {"..a..b..", "b", "..a..b.."},
    {"", nullptr, nullptr},
    {"...", nullptr, "..."},
    {"/\\/", "/\\/", nullptr},
};

TEST(CommandLineFileNames, LastPieceBetweenSeparators) {
    for (const FileNameCase& c : kFileNameCases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        // The helpers return arrays that the caller must release with delete[], which
        // unique_ptr<char[]> does.
        std::unique_ptr<char[]> extension(GetFileExtension(c.path));
        std::unique_ptr<char[]> local(GetLocalFileName(c.path));
        if (c.extension) {
            ASSERT_NE(extension, nullptr);
            EXPECT_STREQ(extension.get(), c.extension);
            // Even when the piece is the whole path, as for "readme", the result must be a new
            // array and not the argument itself.
            EXPECT_NE(extension.get(), c.path);
        } else {
            EXPECT_EQ(extension, nullptr);
        }
        if (c.localName) {
            ASSERT_NE(local, nullptr);
            EXPECT_STREQ(local.get(), c.localName);
        } else {
            EXPECT_EQ(local, nullptr);
        }
    }
    EXPECT_EQ(GetFileExtension(nullptr), nullptr);
    EXPECT_EQ(GetLocalFileName(nullptr), nullptr);
}

TEST(CommandLineFileNames, CompareNoCaseIgnoresLetterCaseOnly) {
    EXPECT_EQ(CompareNoCase("Photo.PNG", "photo.png"), 0);
    // Only the sign of the result is tested. A text that is a prefix of the other sorts first, and
    // null sorts before a text and equals null.
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("b", "A"), 0);
    EXPECT_LT(CompareNoCase("ab", "AbC"), 0);
    EXPECT_LT(CompareNoCase(nullptr, "a"), 0);
    EXPECT_EQ(CompareNoCase(nullptr, nullptr), 0);
}

}  // namespace
