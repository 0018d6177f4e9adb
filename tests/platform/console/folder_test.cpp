/*
 * Runs folder creation against the real file system inside a scoped working directory, against
 * which the relative paths below resolve.
 */
#include "platform/console/folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(Folder, MakesNestedFoldersAcceptsExistingOnesAndReportsAFileInTheWay) {
    ScopedWorkingDirectory cwd;
    EXPECT_TRUE(console::CreateFolder("a/b/c"));
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_TRUE(console::CreateFolder("a/b/c"));
    // An empty path, like a bare file name below, leaves nothing to create and counts as success.
    EXPECT_TRUE(console::CreateFolder(""));
    EXPECT_TRUE(console::CreateFolderOf("d/e/picture.png"));
    EXPECT_TRUE(fs::is_directory("d/e"));
    EXPECT_TRUE(console::CreateFolderOf("bare.png"));

    // A regular file in the parent's place makes the creation fail, and the message must name the
    // full path asked for.
    std::FILE* f = std::fopen("plain", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(console::CreateFolder("plain/sub"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot create the folder plain/sub.\n");
}

}  // namespace
