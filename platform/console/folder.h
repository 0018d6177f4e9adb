// Folders that tools write into: made with their parents through the file-system library (never a
// shell), an existing folder being no error.
#pragma once

#include <string>

namespace console {

// True when path is a folder afterwards; otherwise prints "Cannot create the folder <path>.\n"
// and returns false. An empty path (the working directory) is always there.
bool CreateFolder(const std::string& path);

// CreateFolder for the folder that holds the file fileName (nothing to make for a bare name).
bool CreateFolderOf(const std::string& fileName);

}  // namespace console
