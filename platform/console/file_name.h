// File names handed to the system's file entries: at most kMaxFileNameChars characters.
// Wide names are converted to byte strings with the C library's multibyte functions (under the
// current locale); a name that is too long or cannot be converted is refused, never cut.
#pragma once

#include <cstddef>
#include <string>

namespace console {

constexpr size_t kMaxFileNameChars = 255;

// True when name is non-null and holds at most kMaxFileNameChars bytes.
bool FileNameFits(const char* name);

// FileNameFits, printing a one-line refusal naming the file when the name is too long.
bool AcceptFileName(const char* name);

// Converts wide into *narrow. False (narrow untouched) when wide is null, has more than
// kMaxFileNameChars characters, cannot be converted, or converts to more than
// kMaxFileNameChars bytes.
bool NarrowFileName(const wchar_t* wide, std::string* narrow);

}  // namespace console
