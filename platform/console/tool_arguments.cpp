#include "platform/console/tool_arguments.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/console/file_name.h"
#include "platform/console/number_argument.h"

namespace console {

namespace {

bool IsIntegerKind(ArgumentKind kind) {
    return kind == ArgumentKind::kInteger || kind == ArgumentKind::kPictureWidth ||
           kind == ArgumentKind::kPictureHeight;
}

bool InRange(double value, const ArgumentSpec& spec) {
    const bool lowOpen = spec.ends == kOpenLow || spec.ends == kOpen;
    const bool highOpen = spec.ends == kOpenHigh || spec.ends == kOpen;
    return (lowOpen ? value > spec.low : value >= spec.low) && (highOpen ? value < spec.high : value <= spec.high);
}

// Index of text among the '|'-separated words, or -1.
int ChoiceIndex(const char* choices, const char* text) {
    const size_t length = std::strlen(text);
    int index = 0;
    for (const char* word = choices;; ++index) {
        const char* end = std::strchr(word, '|');
        const size_t wordLength = end ? static_cast<size_t>(end - word) : std::strlen(word);
        if (wordLength == length && std::strncmp(word, text, length) == 0) return index;
        if (!end) return -1;
        word = end + 1;
    }
}

// The line of a refused argument: what text is not, or the range a number is outside.
void PrintRefusal(const ArgumentSpec& spec, const char* text, bool isNumber, long long integer) {
    if (IsIntegerKind(spec.kind)) {
        const long long low = static_cast<long long>(spec.low), high = static_cast<long long>(spec.high);
        if (!isNumber) std::printf("%s must be a whole number: %s\n", spec.name, text);
        else if (low == 1 && integer < 1) std::printf("%s must be greater than zero.\n", spec.name);
        else if (high == low + 1) std::printf("%s must be %lld or %lld.\n", spec.name, low, high);
        else std::printf("%s must be within [%lld,%lld].\n", spec.name, low, high);
    } else if (spec.kind == ArgumentKind::kNumber) {
        const bool lowOpen = spec.ends == kOpenLow || spec.ends == kOpen;
        const bool highOpen = spec.ends == kOpenHigh || spec.ends == kOpen || std::isinf(spec.high);
        if (!isNumber) std::printf("%s must be a finite number: %s\n", spec.name, text);
        else
            std::printf("%s must be within %c%g,%g%c.\n", spec.name, lowOpen ? '(' : '[', spec.low, spec.high,
                        highOpen ? ')' : ']');
    } else if (spec.kind == ArgumentKind::kChoice) {
        std::printf("%s must be one of %s: %s\n", spec.name, spec.choices, text);
    }
    // A name that is too long has been refused with its own line.
}

}  // namespace

bool ArgumentValues::Read(const ToolArguments& description, int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    const int given = argc - 1;
    given_ = 0;
    if (given < description.required) {
        std::printf(description.usage, program);
        return false;
    }
    const int read = given < description.count ? given : description.count;
    for (int position = 1; position <= read && position <= kMaxToolArguments; ++position) {
        const ArgumentSpec& spec = description.arguments[position - 1];
        const char* text = argv[position];
        Value& value = values_[position];
        bool accepted = false, isNumber = false;
        if (IsIntegerKind(spec.kind)) {
            isNumber = ParseIntegerArgument(text, LLONG_MIN, LLONG_MAX, &value.integer);
            accepted = isNumber && InRange(static_cast<double>(value.integer), spec);
            value.number = static_cast<double>(value.integer);
        } else if (spec.kind == ArgumentKind::kNumber) {
            isNumber = ParseFiniteArgument(text, &value.number);
            accepted = isNumber && InRange(value.number, spec);
        } else if (spec.kind == ArgumentKind::kChoice) {
            value.choice = text ? ChoiceIndex(spec.choices, text) : -1;
            accepted = value.choice >= 0;
        } else {
            accepted = AcceptFileName(text);
        }
        if (!accepted) {
            PrintRefusal(spec, text ? text : "", isNumber, value.integer);
            std::printf(description.usage, program);
            return false;
        }
    }
    given_ = read;
    return true;
}

}  // namespace console
