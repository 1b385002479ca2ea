#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "results/file_paths.h"

namespace pellanor {
namespace {

// The folder of a path, as the file system's parent path gives it (the
// batch's messages name a folder formed either way).
TEST(FolderOf, GivesTheFolderPartWithoutItsEndingSlashes) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"a.csv", "."},      {"out/a.csv", "out"}, {"/a.csv", "/"},         {"//a", "/"},
        {"///a", "/"},       {"out//a.csv", "out"}, {"a/b//c", "a/b"},      {"a/b/", "a/b"},
        {"./a", "."},        {"../x", ".."},       {"", "."},               {"a/./b", "a/."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
        const std::string parent = std::filesystem::path(c.path).parent_path().string();
        EXPECT_EQ(folder_of(c.path), parent.empty() ? "." : parent) << c.path;
    }
}

}  // namespace
}  // namespace pellanor
