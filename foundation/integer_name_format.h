// File-name patterns filled with integers ("kernel%d.dat", "%s/kernel_%04d_%03d_%03d.png" after
// the folder is put in): a pattern from a caller is accepted only when it holds exactly the
// expected number of integer conversions (%d or %i with flags, width and precision) and no
// other conversion but "%%", so formatting it with ints is always safe.
#pragma once

#include <cstdio>
#include <string>

bool IsIntegerNameFormat(const char* format, int conversions);

// The pattern filled with the values; the caller has checked it with IsIntegerNameFormat.
template <class... Ints>
std::string FormatIntegerName(const char* format, Ints... values) {
    const int length = std::snprintf(nullptr, 0, format, static_cast<int>(values)...);
    std::string name(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(&name[0], name.size() + 1, format, static_cast<int>(values)...);
    return name;
}
