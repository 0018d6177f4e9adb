/*
 * Checks the length of file names and converts wide ones in two passes, one that measures and one
 * that writes, so the caller's string is assigned only after both have succeeded.
 */
#include "platform/console/file_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace console {

bool FileNameFits(const char* name) { return name != nullptr && std::strlen(name) <= kMaxFileNameChars; }

bool AcceptFileName(const char* name) {
    if (!name) return false;
    if (FileNameFits(name)) return true;
    std::printf("File name too long (%zu characters, at most %zu): %s\n", std::strlen(name), kMaxFileNameChars, name);
    return false;
}

bool NarrowFileName(const wchar_t* wide, std::string* narrow) {
    if (!wide || !narrow || std::wcslen(wide) > kMaxFileNameChars) return false;
    std::mbstate_t state{};
    const wchar_t* source = wide;
    const size_t bytes = std::wcsrtombs(nullptr, &source, 0, &state);
    // The byte count needs its own test: 200 wide characters of two bytes each pass the check
    // above but make 400 bytes, over the limit of 255.
    if (bytes == static_cast<size_t>(-1) || bytes > kMaxFileNameChars) return false;
    std::vector<char> converted(bytes + 1, '\0');
    state = std::mbstate_t{};
    source = wide;
    if (std::wcsrtombs(converted.data(), &source, converted.size(), &state) != bytes) return false;
    narrow->assign(converted.data(), bytes);
    return true;
}

}  // namespace console
