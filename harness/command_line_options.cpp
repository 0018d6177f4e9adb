/*
 * Scans a command line for "--name" arguments and lets the caller's matching option object take
 * its own value from what follows. ParseCommandLine drives the walk: it finds the object by name,
 * calls its virtual read, and steps over as many arguments as read says it used, so a consumed
 * value is not looked up as an option itself. The two path helpers share one backward search and
 * differ only in the separator test they pass to it.
 */
#include "harness/command_line_options.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A null text becomes an empty string, so the result can go straight to strcmp or printf without a
// null check. The copy takes length + 1 bytes to bring the terminator along.
char* CopyText(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The last maximal run of characters that are not separators, as a new[] copy; null if none.
char* LastPiece(const char* path, bool (*isSeparator)(char)) {
    if (!path) return nullptr;
    // Trailing separators are dropped before the piece is measured: for "folder/" the end moves
    // back to just after the "r", and the search for the beginning then runs to the start of the
    // text.
    const char* end = path + std::strlen(path);
    while (end > path && isSeparator(end[-1])) --end;
    if (end == path) return nullptr;
    const char* begin = end;
    while (begin > path && !isSeparator(begin[-1])) --begin;
    const size_t length = static_cast<size_t>(end - begin);
    char* piece = new char[length + 1];
    std::memcpy(piece, begin, length);
    piece[length] = '\0';
    return piece;
}

bool IsFullStop(char c) { return c == '.'; }
bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

cmdLineReadable::cmdLineReadable(const char* optionName) : set(false), name(CopyText(optionName)) {}

cmdLineReadable::~cmdLineReadable() { delete[] name; }

int cmdLineReadable::read(char**, int) {
    set = true;
    return 0;
}

cmdLineInt::cmdLineInt(const char* optionName) : cmdLineInt(optionName, 0) {}

cmdLineInt::cmdLineInt(const char* optionName, int defaultValue) : cmdLineReadable(optionName), value(defaultValue) {}

int cmdLineInt::read(char** args, int remaining) {
    // With the option last on the line nothing is read: `set` stays as it was and the 0 makes
    // ParseCommandLine step over the name alone.
    if (remaining <= 0 || !args || !args[0]) return 0;
    // atoi gives 0 for text without a leading number, and the argument is still consumed and `set`
    // still becomes true.
    value = std::atoi(args[0]);
    set = true;
    return 1;
}

cmdLineFloat::cmdLineFloat(const char* optionName) : cmdLineFloat(optionName, 0.0f) {}

cmdLineFloat::cmdLineFloat(const char* optionName, float defaultValue)
    : cmdLineReadable(optionName), value(defaultValue) {}

int cmdLineFloat::read(char** args, int remaining) {
    if (remaining <= 0 || !args || !args[0]) return 0;
    value = static_cast<float>(std::atof(args[0]));
    set = true;
    return 1;
}

cmdLineString::cmdLineString(const char* optionName) : cmdLineReadable(optionName), value(nullptr) {}

cmdLineString::~cmdLineString() { delete[] value; }

int cmdLineString::read(char** args, int remaining) {
    if (remaining <= 0 || !args || !args[0]) return 0;
    // When the option is given twice the earlier copy is released here, so the last value stays;
    // on the first read value is null and delete[] does nothing.
    delete[] value;
    value = CopyText(args[0]);
    set = true;
    return 1;
}

void ParseCommandLine(int argc, char** argv, int count, cmdLineReadable** options, int reportErrors) {
    if (!argv) return;
    // Without an option array every "--name" is treated as unknown, and the loops below never
    // touch the null pointer.
    if (!options) count = 0;
    while (argc > 0) {
        const char* argument = argv[0];
        if (argument && argument[0] == '-' && argument[1] == '-') {
            cmdLineReadable* match = nullptr;
            for (int i = 0; i < count && !match; ++i) {
                if (options[i] && std::strcmp(options[i]->name, argument + 2) == 0) match = options[i];
            }
            if (match) {
                int consumed = match->read(argv + 1, argc - 1);
                // An option class of the caller's own might claim more than there is.
                if (consumed < 0) consumed = 0;
                // Keeps argc from going negative and argv from passing the end: with argc 2 and a
                // claim of 5, one argument is consumed and argc becomes 0.
                if (consumed > argc - 1) consumed = argc - 1;
                argv += 1 + consumed;
                argc -= 1 + consumed;
                continue;
            }
            if (reportErrors) {
                std::fprintf(stderr, "invalid option: %s\n", argument);
                std::fprintf(stderr, "possible options are:\n");
                for (int i = 0; i < count; ++i) {
                    if (options[i]) std::fprintf(stderr, "  %s\n", options[i]->name);
                }
            }
        } else if (reportErrors && argument) {
            std::fprintf(stderr, "invalid option: %s\n", argument);
            std::fprintf(stderr, "  options must start with a '--'\n");
        }
        // Only the rejected argument is skipped, so the value after an unknown option is examined
        // by itself: "--foo 3" gives one report for "--foo" and another for "3".
        ++argv;
        --argc;
    }
}

char* GetFileExtension(const char* path) { return LastPiece(path, IsFullStop); }

char* GetLocalFileName(const char* path) { return LastPiece(path, IsPathSeparator); }

int CompareNoCase(const char* a, const char* b) {
    // Each test counts as 0 or 1, so a null a against a text gives -1, the reverse gives 1 and two
    // nulls give 0.
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return strcasecmp(a, b);
}
