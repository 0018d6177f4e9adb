/*
 * Deletes, on destruction, the files whose names Keep has not cleared.
 */
#include "platform/console/written_files.h"

#include <cstdio>

namespace console {

WrittenFiles::~WrittenFiles() {
    for (const std::string& name : names_) std::remove(name.c_str());
}

}  // namespace console
