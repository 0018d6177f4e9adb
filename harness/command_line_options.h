// Named options on a command line: "--name" alone for a flag, "--name value" for the rest.
//
// The caller declares its option objects, keeps ownership of them and hands ParseCommandLine
// an array of pointers to them; afterwards each option's `set` tells whether it was given and
// `value` holds what was read. Names match byte for byte, case-sensitively; the first option
// of a name wins. Problems (an unknown name, an argument without "--") are reported on
// standard error when asked and skipped; the scan never stops and nothing is written to
// standard output.
//
// Each option owns a heap copy of its name (and the text option of its value); options are
// not copyable. GetFileExtension and GetLocalFileName return new[] arrays that the caller
// releases with delete[].
#pragma once

#include <cstdint>

// A flag: reading it sets `set` and consumes no argument. Base of the value options.
class cmdLineReadable {
public:
    // Copies name (a null name is taken as empty); `set` starts false.
    explicit cmdLineReadable(const char* name);
    virtual ~cmdLineReadable();
    cmdLineReadable(const cmdLineReadable&) = delete;
    cmdLineReadable& operator=(const cmdLineReadable&) = delete;

    // Reads the option from the arguments that follow it on the command line: args points at
    // the next argument and remaining counts the arguments from there to the end. Returns the
    // number of arguments consumed, never more than remaining.
    virtual int read(char** args, int remaining);

    bool set;
    char* name;
};

// An integer option read with atoi; without a value (remaining 0) it is left unchanged.
class cmdLineInt : public cmdLineReadable {
public:
    explicit cmdLineInt(const char* name);
    cmdLineInt(const char* name, int defaultValue);
    int read(char** args, int remaining) override;

    int32_t value;
};

// A 32-bit floating-point option read with atof; without a value it is left unchanged.
class cmdLineFloat : public cmdLineReadable {
public:
    explicit cmdLineFloat(const char* name);
    cmdLineFloat(const char* name, float defaultValue);
    int read(char** args, int remaining) override;

    float value;
};

// A text option: value is null until read, then the option's own copy of the argument
// (a later read replaces it). Without a value it is left unchanged.
class cmdLineString : public cmdLineReadable {
public:
    explicit cmdLineString(const char* name);
    ~cmdLineString() override;
    int read(char** args, int remaining) override;

    char* value;
};

// Scans the argc arguments starting at argv[0] and hands each "--name" to the first option of
// that name, which consumes its value from the following arguments. With reportErrors 0
// nothing is written. Null option pointers are skipped.
void ParseCommandLine(int argc, char** argv, int count, cmdLineReadable** options, int reportErrors);

// The last non-empty piece of path between full stops ("archive.tar.gz" gives "gz", "readme"
// gives "readme"), as a new[] copy; null for a null or empty path or one made only of dots.
char* GetFileExtension(const char* path);

// The last non-empty piece of path between '/' or '\\' separators ("work/images/a.png" gives
// "a.png", "folder/" gives "folder"), as a new[] copy; null when there is no piece.
char* GetLocalFileName(const char* path);

// strcasecmp: negative, zero or positive as a sorts before, with or after b ignoring letter
// case. A null text sorts before any other.
int CompareNoCase(const char* a, const char* b);
