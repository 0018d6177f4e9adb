/*
 * Validates a wide printf pattern, formats one integer with it and converts the result to bytes,
 * in that order: swprintf runs only on patterns the scan has accepted, and the caller's string is
 * assigned last. The signed and unsigned entry points share one template, so the number reaches
 * swprintf in its own type.
 */
#include "platform/console/numbered_file_name.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace console {

namespace {

// Converts wide into *name; false when it cannot be converted.
bool Narrow(const wchar_t* wide, std::string* name) {
    std::mbstate_t state{};
    const wchar_t* source = wide;
    const std::size_t bytes = std::wcsrtombs(nullptr, &source, 0, &state);
    if (bytes == static_cast<std::size_t>(-1)) return false;
    std::vector<char> converted(bytes + 1, '\0');
    state = std::mbstate_t{};
    source = wide;
    if (std::wcsrtombs(converted.data(), &source, converted.size(), &state) != bytes) return false;
    name->assign(converted.data(), bytes);
    return true;
}

template <class Number>
bool Format(const wchar_t* pattern, std::size_t capacity, Number number, std::string* name) {
    if (!name || !HasOneIntegerConversion(pattern, capacity)) return false;
    std::vector<wchar_t> wide(capacity);
    // The pattern's capacity also bounds the result: with capacity 9, "%04d.png" and 7 give
    // "0007.png", which just fits with its terminator, while 12345 needs 10 and makes swprintf
    // return a negative value.
    if (std::swprintf(wide.data(), capacity, pattern, number) < 0) return false;  // too long
    return Narrow(wide.data(), name);
}

}  // namespace

bool HasOneIntegerConversion(const wchar_t* pattern, std::size_t capacity) {
    if (!pattern || capacity == 0) return false;
    std::size_t length = 0;
    while (length < capacity && pattern[length] != L'\0') ++length;
    if (length == capacity) return false;  // not terminated inside the field
    int conversions = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (pattern[i] != L'%') continue;
        ++i;
        // The index already stands on the second '%', so the loop's own step passes the pair.
        if (i < length && pattern[i] == L'%') continue;
        while (i < length && std::wcschr(L"-+ 0#", pattern[i])) ++i;
        while (i < length && std::iswdigit(pattern[i])) ++i;
        if (i < length && pattern[i] == L'.') {
            ++i;
            while (i < length && std::iswdigit(pattern[i])) ++i;
        }
        // A '*' or a length modifier such as 'l' ends up here and is refused, as either would make
        // swprintf expect other arguments than the one passed.
        if (i >= length || !std::wcschr(L"diuxXo", pattern[i])) return false;
        ++conversions;
    }
    return conversions == 1;
}

bool FormatNumberedName(const wchar_t* pattern, std::size_t capacity, int number, std::string* name) {
    return Format(pattern, capacity, number, name);
}

bool FormatNumberedName(const wchar_t* pattern, std::size_t capacity, unsigned number, std::string* name) {
    return Format(pattern, capacity, number, name);
}

}  // namespace console
