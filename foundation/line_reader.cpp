#include "foundation/line_reader.h"

#include <cstring>

namespace {

constexpr int kMessageBufferSize = 256;

bool IsTrimmed(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

// After fgets filled the whole buffer without a line end: consume the line end when it comes
// next (the line fitted exactly); otherwise the line is longer than the buffer.
bool RestOfLineRemains(FILE* file) {
    int c = std::fgetc(file);
    if (c == EOF || c == '\n') return false;
    if (c == '\r') {
        int next = std::fgetc(file);
        if (next == EOF || next == '\n') return false;
        std::ungetc(next, file);
        return true;
    }
    std::ungetc(c, file);
    return true;
}

}  // namespace

void PrintFormattedMessage(const char* format, ...) {
    va_list values;
    va_start(values, format);
    PrintFormattedMessageV(format, values);
    va_end(values);
}

void PrintFormattedMessageV(const char* format, va_list values) {
    char buffer[kMessageBufferSize];
    std::vsnprintf(buffer, sizeof buffer, format, values);
    std::printf("%s", buffer);
}

int ReadTrimmedLine(char* buffer, int size, FILE* file, bool* cutOff) {
    if (cutOff) *cutOff = false;
    if (!buffer || !file || size < 1) return -1;
    // A failed read (end of file) leaves the buffer as the caller left it.
    char* read = std::fgets(buffer, size, file);
    size_t length = std::strlen(buffer);
    if (read && cutOff && length > 0 && length == static_cast<size_t>(size - 1) && buffer[length - 1] != '\n') {
        *cutOff = RestOfLineRemains(file);
    }
    if (length == 0) return -2;
    while (length > 0 && IsTrimmed(buffer[length - 1])) buffer[--length] = '\0';
    size_t start = 0;
    while (start < length && IsTrimmed(buffer[start])) ++start;
    if (start > 0) std::memmove(buffer, buffer + start, length - start + 1);
    return static_cast<int>(length - start);
}
