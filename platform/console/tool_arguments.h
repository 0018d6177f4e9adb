// The command line of a tool entry, described once and read by that description.
//
// ToolArguments lists the arguments after the entry's name (argv[1] onwards) in order, the first
// `required` of them required, and the files the entry reads from fixed places of the working
// folder (name patterns with one integer conversion stand for numbered frames). Numbers are read
// with the strict parsers of number_argument.h within the argument's range (whole numbers never
// past 32 bits; a number may also refuse 0 alone, and a whole number may be one of listed values,
// "+4" and "04" being 4); a choice is one of its words spelled whole, or, where the entry reads it
// so, the word the text begins with or the word whose first character the text's first character
// is (case as listed); file names must fit console::kMaxFileNameChars. Two whole numbers may be
// marked as the first and the last number of the numbered files the entry reads.
// The kinds of files say what the entry does with them, so that its callers and its tests know
// what it needs.
//
// ArgumentValues::Read reads argv by a description. On the first argument it refuses it prints
// one line saying what that argument must be (and why, where the description says), then the
// description's usage text (a printf format whose only possible conversion is %s, given argv[0]),
// and returns false; with fewer than `required` arguments it prints the usage text alone.
// Arguments beyond the described ones are not read. An entry answers a refusal with its
// bad-command-line result (-1).
//
// A description may go on with another (`then`): the arguments after its own belong to a
// second entry that reads them itself (a command word followed by the chosen tool's line).
#pragma once

#include <limits>

namespace console {

enum class ArgumentKind : unsigned char {
    kInteger,          // a whole decimal number within [low, high] (one of `choices` where they are listed)
    kPictureWidth,     // kInteger that gives the width of the pictures the entry reads or makes
    kPictureHeight,    // kInteger that gives their height
    kNumber,           // a finite decimal number within the range (each end open or closed)
    kChoice,           // one word of `choices` ("blur|deblur"), spelled whole unless flags say otherwise
    kPicture,          // a picture file that is read
    kKernelPicture,    // a picture file read as a blur kernel
    kRadiancePicture,  // a Radiance (.hdr) picture that is read
    kMatrixFile,       // a .skl sparse blur matrix that is read
    kGridFile,         // a .sgt kernel grid that is read
    kKernelFolder,     // a folder of located kernels (locations.dat, kernel%d.dat) that is read
    kOkfFolder,        // a folder of .okf kernel files that is read
    kPictureOutput,    // a picture file that is written (its format chosen by the name's ending)
    kRadianceOutput,   // a Radiance picture file that is written
    kMatrixOutput,     // a .skl file that is written
};

// Flags of an argument.
enum ArgumentFlag : unsigned {
    kSizeBound = 1,      // input: its picture size must agree with the entry's other size-bound inputs
    kMayBeAbsent = 2,    // input: an absent or unreadable file is a valid case (it changes the result)
    kNonZero = 4,        // number: 0 is refused, every other value of the range taken
    kByFirstLetter = 8,  // choice: the word whose first character is the text's first character
    kByPrefix = 16,      // choice: the first word that the text begins with
    kRangeFirst = 32,    // whole number: the first number of the numbered inputs' range
    kRangeLast = 64,     // whole number: the last number of that range (below the first: no number)
};

enum RangeEnds : unsigned char { kClosed, kOpenLow, kOpenHigh, kOpen };

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The widest range of a whole-number argument: the entries hold them in 32-bit ints.
constexpr long long kSmallestInt = std::numeric_limits<int>::min();
constexpr long long kLargestInt = std::numeric_limits<int>::max();

// The most arguments a description lists (a second one after `then` counts on its own).
constexpr int kMaxToolArguments = 16;

struct ArgumentSpec {
    const char* name;  // as the usage text names it; for a fixed input, its path
    ArgumentKind kind;
    double low;
    double high;
    RangeEnds ends;
    const char* choices;  // kChoice: the words, separated by '|'; kInteger: null, or the values taken ("2|4")
    const char* example;  // numbers and choices: a typical value (picture sides: none, they follow the pictures)
    unsigned flags;
    const char* reason = nullptr;  // numbers: why the range ends where it does, told with a refusal
};

struct ToolArguments {
    const char* usage;
    const ArgumentSpec* arguments;
    int count;
    int required;
    const ArgumentSpec* fixedInputs;
    int fixedCount;
    const ToolArguments* then;
};

constexpr ArgumentSpec Integer(const char* name, long long low, long long high, const char* example) {
    return {name, ArgumentKind::kInteger, double(low), double(high), kClosed, nullptr, example, 0};
}
// A whole number that must be one of the listed values ("2|4"), read as a number first.
constexpr ArgumentSpec IntegerOneOf(const char* name, const char* values, const char* example) {
    return {name, ArgumentKind::kInteger, double(kSmallestInt), double(kLargestInt), kClosed, values, example, 0};
}
// The first and the last number of the range of numbered inputs an entry reads.
constexpr ArgumentSpec RangeFirst(const char* name, long long low, long long high, const char* example) {
    return {name, ArgumentKind::kInteger, double(low), double(high), kClosed, nullptr, example, kRangeFirst};
}
constexpr ArgumentSpec RangeLast(const char* name, long long low, long long high, const char* example) {
    return {name, ArgumentKind::kInteger, double(low), double(high), kClosed, nullptr, example, kRangeLast};
}
constexpr ArgumentSpec PictureWidth(const char* name, long long low, long long high) {
    return {name, ArgumentKind::kPictureWidth, double(low), double(high), kClosed, nullptr, nullptr, 0};
}
constexpr ArgumentSpec PictureHeight(const char* name, long long low, long long high) {
    return {name, ArgumentKind::kPictureHeight, double(low), double(high), kClosed, nullptr, nullptr, 0};
}
constexpr ArgumentSpec Number(const char* name, double low, double high, const char* example,
                              RangeEnds ends = kClosed) {
    return {name, ArgumentKind::kNumber, low, high, ends, nullptr, example, 0};
}
// A number within the range whose refusal line also says why the range ends there.
constexpr ArgumentSpec Number(const char* name, double low, double high, const char* example, RangeEnds ends,
                              const char* reason) {
    return {name, ArgumentKind::kNumber, low, high, ends, nullptr, example, 0, reason};
}
// Any finite number.
constexpr ArgumentSpec AnyNumber(const char* name, const char* example) {
    return {name, ArgumentKind::kNumber, -kUnbounded, kUnbounded, kOpen, nullptr, example, 0};
}
// Any finite number but 0.
constexpr ArgumentSpec NonZeroNumber(const char* name, const char* example) {
    return {name, ArgumentKind::kNumber, -kUnbounded, kUnbounded, kOpen, nullptr, example, kNonZero};
}
constexpr ArgumentSpec Choice(const char* name, const char* choices, const char* example) {
    return {name, ArgumentKind::kChoice, 0, 0, kClosed, choices, example, 0};
}
// The word whose first character the text begins with ("b2" chooses "b" of "R|G|B|r|g|b").
constexpr ArgumentSpec ChoiceByFirstLetter(const char* name, const char* choices, const char* example) {
    return {name, ArgumentKind::kChoice, 0, 0, kClosed, choices, example, kByFirstLetter};
}
// The first word that the text begins with ("deblur2" chooses "deblur" of "deblur|omega").
constexpr ArgumentSpec ChoiceByPrefix(const char* name, const char* choices, const char* example) {
    return {name, ArgumentKind::kChoice, 0, 0, kClosed, choices, example, kByPrefix};
}
constexpr ArgumentSpec Input(ArgumentKind kind, const char* name, unsigned flags = 0) {
    return {name, kind, 0, 0, kClosed, nullptr, nullptr, flags};
}
constexpr ArgumentSpec Output(const char* name, ArgumentKind kind = ArgumentKind::kPictureOutput) {
    return {name, kind, 0, 0, kClosed, nullptr, nullptr, 0};
}

template <int N>
constexpr ToolArguments DescribeArguments(const char* usage, const ArgumentSpec (&arguments)[N], int required,
                                          const ToolArguments* then = nullptr) {
    static_assert(N <= kMaxToolArguments, "too many arguments for one description");
    return {usage, arguments, N, required, nullptr, 0, then};
}
template <int N, int M>
constexpr ToolArguments DescribeArguments(const char* usage, const ArgumentSpec (&arguments)[N], int required,
                                          const ArgumentSpec (&fixedInputs)[M]) {
    static_assert(N <= kMaxToolArguments, "too many arguments for one description");
    return {usage, arguments, N, required, fixedInputs, M, nullptr};
}

class ArgumentValues {
public:
    bool Read(const ToolArguments& description, int argc, char** argv);

    // The value of argument `position` (1-based, as in argv); Given is false for an optional
    // argument that was left out, and the value then is `fallback`.
    bool Given(int position) const { return position >= 1 && position <= given_; }
    long long Integer(int position) const { return values_[position].integer; }
    double Number(int position, double fallback = 0.0) const {
        return Given(position) ? values_[position].number : fallback;
    }
    int Choice(int position) const { return values_[position].choice; }  // index of its word

private:
    struct Value {
        long long integer = 0;
        double number = 0.0;
        int choice = -1;
    };
    Value values_[kMaxToolArguments + 1];
    int given_ = 0;
};

}  // namespace console
