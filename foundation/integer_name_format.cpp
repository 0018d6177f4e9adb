/*
 * Scans a printf pattern one conversion at a time and refuses it at the first one that is not a
 * plain integer.
 */
#include "foundation/integer_name_format.h"

#include <cctype>
#include <cstring>

bool IsIntegerNameFormat(const char* format, int conversions) {
    if (!format) return false;
    int found = 0;
    for (const char* c = format; *c; ++c) {
        if (*c != '%') continue;
        ++c;
        if (*c == '%') continue;
        while (*c && std::strchr("-+ 0#", *c)) ++c;
        while (std::isdigit(static_cast<unsigned char>(*c))) ++c;
        if (*c == '.') {
            ++c;
            while (std::isdigit(static_cast<unsigned char>(*c))) ++c;
        }
        // This also rejects length modifiers, a * width and a % that ends the string, the last
        // before the loop can step past the terminator.
        if (*c != 'd' && *c != 'i') return false;
        ++found;
    }
    return found == conversions;
}
