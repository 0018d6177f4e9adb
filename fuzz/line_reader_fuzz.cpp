// The trimmed-line reader, as the text readers call it: the buffer cleared before each call,
// reading stopped at the first result that is not positive or at a line too long. The first
// input byte chooses the buffer size (2 to 65), the rest is the file. Promises: each result is
// the length of the text left in the buffer, which has no blank at either end and is exactly the
// trimmed line of the file (for files without NUL bytes); a line longer than the buffer is
// reported as cut off; the buffer is never written past its size.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/line_reader.h"
#include "fuzz/support/fuzz_target.h"

namespace {

bool IsBlank(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

std::string Trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (end > begin && IsBlank(s[end - 1])) --end;
    while (begin < end && IsBlank(s[begin])) ++begin;
    return s.substr(begin, end - begin);
}

}  // namespace

FUZZ_TARGET(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int bufferSize = 2 + data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(const_cast<char*>(text.data()), text.size(), "r"), std::fclose);
    if (text.empty() || !file) return 0;
    const bool hasNul = text.find('\0') != std::string::npos;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));

    size_t at = 0;  // start of the next line of the file, for the model
    for (int call = 0; call < 10000; ++call) {
        buffer[0] = '\0';
        bool cutOff = false;
        const int result = ReadTrimmedLine(buffer.data(), bufferSize, file.get(), &cutOff);
        FUZZ_EXPECT(result >= -2);
        if (result >= 0) {
            FUZZ_EXPECT(size_t(result) == std::strlen(buffer.data()));
            FUZZ_EXPECT(result == 0 || (!IsBlank(buffer[0]) && !IsBlank(buffer[result - 1])));
        }
        if (!hasNul) {
            // The model: the file's next line, without its line end.
            if (at >= text.size()) {
                FUZZ_EXPECT(result == -2 && !cutOff);
                break;
            }
            const size_t newline = text.find('\n', at);
            const size_t end = newline == std::string::npos ? text.size() : newline;
            std::string line = text.substr(at, end - at);
            std::string withoutReturn = line;
            if (!withoutReturn.empty() && withoutReturn.back() == '\r') withoutReturn.pop_back();
            const size_t room = size_t(bufferSize) - 1;
            const bool fits = line.size() <= room || withoutReturn.size() == room;
            FUZZ_EXPECT(cutOff == !fits);
            if (!fits) break;
            FUZZ_EXPECT(result >= 0 && std::string(buffer.data()) == Trim(line));
            at = newline == std::string::npos ? text.size() : newline + 1;
        }
        if (result <= 0 || cutOff) break;
    }
    return 0;
}

// Lines as the location and kernel files hold them: numbers with blanks, tabs and carriage
// returns, a blank line, a last line without its line end, and lines of the buffer's size.
FUZZ_SEEDS() {
    const char* const texts[] = {
        "  12 34 \r\n5 6\n", "\t\nlater\n", "1 0 0\n0 0 0\n0 0 1", "abcdefghij\nk\n", "10-20,30 5 6 7\n\n9\n",
    };
    std::vector<FuzzBytes> seeds;
    for (uint8_t size : {6, 8, 62}) {
        for (const char* text : texts) seeds.push_back(Prefixed(size, FuzzBytes(text, text + std::strlen(text))));
    }
    return seeds;
}
