// Strict reading of numbers given on a command line: the whole argument must be the number, so
// "3abc", "1e3" (for an integer), " 7", "nan" or "inf" are refused instead of being read as part
// of themselves or as 0.
//
// ParseIntegerArgument: an optional sign and decimal digits only, within [low, high].
// ParseFiniteArgument: an optional sign, decimal digits with at most one '.', at least one digit,
// and an optional exponent (e or E, optional sign, digits); the value must be finite (no
// overflow to infinity). Hexadecimal forms, "inf" and "nan" are refused.
// Both return true and set *value only for a valid argument; a null text is refused.
#pragma once

namespace console {

bool ParseIntegerArgument(const char* text, long long low, long long high, long long* value);

bool ParseFiniteArgument(const char* text, double* value);

}  // namespace console
