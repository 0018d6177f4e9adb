/*
 * Checks that a holder of file names deletes those files when it goes out of scope, unless it was
 * told to keep them.
 */
#include "platform/console/written_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// A failed assertion leaves only this helper, not the test that called it.
void Touch(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
}

TEST(WrittenFiles, RemovesWhatItHoldsUnlessKept) {
    TempDir dir;
    const std::string a = dir.file("a.png"), b = dir.file("b.png"), other = dir.file("other.png");
    // Created but never added, to show that deletion goes by name and not by folder.
    Touch(other);
    {
        console::WrittenFiles written;
        Touch(a);
        written.Add(a);
        Touch(b);
        written.Add(b);
    }
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(other));  // only what was added goes
    {
        console::WrittenFiles written;
        Touch(a);
        written.Add(a);
        // Without this call the end of the scope would delete the file.
        written.Keep();
    }
    EXPECT_TRUE(std::filesystem::exists(a));
}

}  // namespace
