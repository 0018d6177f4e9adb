/*
 * Checks the spelling of a number by hand before the C library converts it, because strtoll and
 * strtod skip leading blanks and strtod also takes hexadecimal, inf and nan.
 */
#include "platform/console/number_argument.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace console {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips an optional sign and a run of digits; returns the number of digits.
int SkipSignedDigits(const char** p) {
    if (**p == '+' || **p == '-') ++*p;
    int digits = 0;
    while (IsDigit(**p)) {
        ++*p;
        ++digits;
    }
    return digits;
}

}  // namespace

bool ParseIntegerArgument(const char* text, long long low, long long high, long long* value) {
    if (!text || !value) return false;
    const char* p = text;
    if (SkipSignedDigits(&p) == 0 || *p != '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // On overflow strtoll returns the nearest limit of long long, so only errno, cleared above,
    // tells 99999999999999999999 from a genuine maximum.
    if (errno == ERANGE || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseFiniteArgument(const char* text, double* value) {
    if (!text || !value) return false;
    const char* p = text;
    int digits = SkipSignedDigits(&p);
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "-"
    // are refused.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (SkipSignedDigits(&p) == 0) return false;
    }
    if (*p != '\0') return false;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // Where the locale's decimal point is a comma, strtod stops at the '.', and testing end
    // refuses "1.5" instead of returning 1.
    if (*end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

}  // namespace console
