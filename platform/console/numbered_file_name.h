// Names of numbered files from printf-style wide patterns ("%04d.png", "frame_%u.bmp"), as the
// sequence tools keep them in fixed wide-character fields.
//
// A pattern is accepted only when it ends inside its field and holds exactly one integer
// conversion (flags, width and precision allowed, no length modifier; "%%" is literal text), so
// formatting it can never read an argument that is not there. Names are converted to byte
// strings with the C library's multibyte functions under the current locale.
#pragma once

#include <cstddef>
#include <string>

namespace console {

// True when pattern is non-null, terminated within capacity wide characters and holds exactly
// one integer conversion.
bool HasOneIntegerConversion(const wchar_t* pattern, std::size_t capacity);

// The pattern formatted with number, as a byte string in *name. False (name untouched) when the
// pattern is refused, the formatted name does not fit in capacity wide characters (terminator
// included), or it cannot be converted.
bool FormatNumberedName(const wchar_t* pattern, std::size_t capacity, int number, std::string* name);
bool FormatNumberedName(const wchar_t* pattern, std::size_t capacity, unsigned number, std::string* name);

}  // namespace console
