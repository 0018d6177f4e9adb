/*
 * Makes folders and judges success by what exists afterwards.
 */
#include "platform/console/folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace console {

bool CreateFolder(const std::string& path) {
    if (path.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The error of create_directories is not consulted: a folder that was already there, or that
    // another process made meanwhile, counts as success.
    if (std::filesystem::is_directory(path, error)) return true;
    std::printf("Cannot create the folder %s.\n", path.c_str());
    return false;
}

bool CreateFolderOf(const std::string& fileName) {
    return CreateFolder(std::filesystem::path(fileName).parent_path().string());
}

}  // namespace console
