#include "platform/console/system_error_text.h"

#include <cstring>

namespace console {

std::string SystemErrorText(int code) {
    // strerrordesc_np tells known codes from unknown ones (strerror invents a text for those);
    // strerror gives the text in the current locale.
    if (!strerrordesc_np(code)) return std::string();
    const char* text = std::strerror(code);
    return text ? std::string(text) : std::string();
}

}  // namespace console
