/*
 * Turns argv into typed values by walking a description's arguments in step with the command line.
 * Read parses each text by the kind of its argument, checks the result against the range, listed
 * values or flags, and stores it in the slot of its argv position. The first refusal ends the
 * walk, and PrintRefusal then works out from the same description which check failed, so its
 * branches must stay in step with the checks in Read.
 */
#include "platform/console/tool_arguments.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/file_name.h"
#include "platform/console/number_argument.h"

namespace console {

namespace {

bool IsIntegerKind(ArgumentKind kind) {
    return kind == ArgumentKind::kInteger || kind == ArgumentKind::kPictureWidth ||
           kind == ArgumentKind::kPictureHeight;
}

// An open end leaves out its own limit: with low 0, high 1 and kOpenLow, 0 is refused and 1 is
// taken.
bool InRange(double value, const ArgumentSpec& spec) {
    const bool lowOpen = spec.ends == kOpenLow || spec.ends == kOpen;
    const bool highOpen = spec.ends == kOpenHigh || spec.ends == kOpen;
    return (lowOpen ? value > spec.low : value >= spec.low) && (highOpen ? value < spec.high : value <= spec.high);
}

// Index of the word of choices ('|'-separated) that text stands for, or -1: the word spelled
// whole, or by the flags the word it begins with or the word of its first character.
int ChoiceIndex(const char* choices, const char* text, unsigned flags) {
    const size_t length = std::strlen(text);
    int index = 0;
    for (const char* word = choices;; ++index) {
        const char* end = std::strchr(word, '|');
        const size_t wordLength = end ? static_cast<size_t>(end - word) : std::strlen(word);
        bool match;
        // Without the length tests an empty text would match an empty last word, both starting
        // with the terminator. This flag wins when kByPrefix is set too.
        if (flags & kByFirstLetter) match = length > 0 && wordLength > 0 && word[0] == text[0];
        else if (flags & kByPrefix)
            match = wordLength > 0 && length >= wordLength && std::strncmp(word, text, wordLength) == 0;
        else match = wordLength == length && std::strncmp(word, text, length) == 0;
        if (match) return index;
        if (!end) return -1;
        word = end + 1;
    }
}

// Whether value is one of the whole numbers listed in values ('|'-separated).
bool ListedInteger(const char* values, long long value) {
    for (const char* word = values; word;) {
        const char* end = std::strchr(word, '|');
        const std::string text = end ? std::string(word, end) : std::string(word);
        long long listed = 0;
        // Compared as numbers, not as text; a listed word that does not parse is passed over.
        if (ParseIntegerArgument(text.c_str(), LLONG_MIN, LLONG_MAX, &listed) && listed == value) return true;
        word = end ? end + 1 : nullptr;
    }
    return false;
}

// The line of a refused argument: what text is not, or the range a number is outside.
void PrintRefusal(const ArgumentSpec& spec, const char* text, bool isNumber, long long integer, double number) {
    if (IsIntegerKind(spec.kind) && spec.choices) {
        std::printf("%s must be one of %s: %s\n", spec.name, spec.choices, text);
    } else if (IsIntegerKind(spec.kind)) {
        const long long low = static_cast<long long>(spec.low), high = static_cast<long long>(spec.high);
        if (!isNumber) std::printf("%s must be a whole number: %s\n", spec.name, text);
        else if (low == 1 && integer < 1) std::printf("%s must be greater than zero.\n", spec.name);
        else if (high == low + 1) std::printf("%s must be %lld or %lld.\n", spec.name, low, high);
        else std::printf("%s must be within [%lld,%lld].\n", spec.name, low, high);
    } else if (spec.kind == ArgumentKind::kNumber) {
        const bool lowOpen = spec.ends == kOpenLow || spec.ends == kOpen;
        // An infinite limit is shown as open, so a range from 0 upwards prints as [0,inf).
        const bool highOpen = spec.ends == kOpenHigh || spec.ends == kOpen || std::isinf(spec.high);
        if (!isNumber) std::printf("%s must be a finite number: %s\n", spec.name, text);
        else if (InRange(number, spec)) std::printf("%s must not be 0.\n", spec.name);
        else if (std::isinf(spec.low) && !std::isinf(spec.high))
            std::printf("%s must be %s %g.\n", spec.name, highOpen ? "below" : "at most", spec.high);
        else
            std::printf("%s must be within %c%g,%g%c%s%s.\n", spec.name, lowOpen ? '(' : '[', spec.low, spec.high,
                        highOpen ? ')' : ']', spec.reason ? ": " : "", spec.reason ? spec.reason : "");
    } else if (spec.kind == ArgumentKind::kChoice) {
        const char* how = spec.flags & kByFirstLetter ? "begin with the first letter of one of"
                          : spec.flags & kByPrefix    ? "begin with one of"
                                                      : "be one of";
        std::printf("%s must %s %s: %s\n", spec.name, how, spec.choices, text);
    }
    // A name that is too long has been refused with its own line.
}

}  // namespace

bool ArgumentValues::Read(const ToolArguments& description, int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    const int given = argc - 1;
    // Cleared before any check, so after a refusal Given is false for every position, even if an
    // earlier Read succeeded.
    given_ = 0;
    if (given < description.required) {
        std::printf(description.usage, program);
        return false;
    }
    const int read = given < description.count ? given : description.count;
    // Positions count from 1 as in argv, so the description is indexed one lower and slot 0 of
    // values_ stays unused.
    for (int position = 1; position <= read && position <= kMaxToolArguments; ++position) {
        const ArgumentSpec& spec = description.arguments[position - 1];
        const char* text = argv[position];
        Value& value = values_[position];
        bool accepted = false, isNumber = false;
        if (IsIntegerKind(spec.kind)) {
            // Parsed with the widest limits and checked against the range afterwards, so that a
            // number outside it is refused with the range and not as something that is no number.
            isNumber = ParseIntegerArgument(text, LLONG_MIN, LLONG_MAX, &value.integer);
            accepted = isNumber && InRange(static_cast<double>(value.integer), spec) &&
                       (!spec.choices || ListedInteger(spec.choices, value.integer));
            // Stored as a double too, so that Number also works for a whole-number argument.
            value.number = static_cast<double>(value.integer);
        } else if (spec.kind == ArgumentKind::kNumber) {
            isNumber = ParseFiniteArgument(text, &value.number);
            accepted = isNumber && InRange(value.number, spec) && !((spec.flags & kNonZero) && value.number == 0.0);
        } else if (spec.kind == ArgumentKind::kChoice) {
            value.choice = text ? ChoiceIndex(spec.choices, text, spec.flags) : -1;
            accepted = value.choice >= 0;
        } else {
            // Every remaining kind names a file or folder, and only the name is checked here.
            accepted = AcceptFileName(text);
        }
        if (!accepted) {
            PrintRefusal(spec, text ? text : "", isNumber, value.integer, value.number);
            std::printf(description.usage, program);
            return false;
        }
    }
    // Set only once every argument read has been accepted.
    given_ = read;
    return true;
}

}  // namespace console
