// The C library's text for an errno code, e.g. "No such file or directory" for ENOENT.
// Empty when the system has no text for the code (an unknown number), so callers can print
// nothing instead of a made-up "Unknown error" line.
#pragma once

#include <string>

namespace console {

std::string SystemErrorText(int code);

}  // namespace console
