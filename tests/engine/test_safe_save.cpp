#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/safe_save.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;

namespace {
size_t files_in(const std::string& dir) {
    return std::distance(std::filesystem::directory_iterator(dir), {});
}
}  // namespace

TEST(SafeSave, WritesNewFileAndReplacesOldOne) {
    test::TempDir dir;
    std::string target = dir.file("a.dntp");
    save_text(target, "first");
    EXPECT_EQ(test::read_file(target), "first");
    save_text(target, "second");
    EXPECT_EQ(test::read_file(target), "second");
    EXPECT_EQ(files_in(dir.path()), 1u);  // no temporary left behind
}

TEST(SafeSave, FailedWriteKeepsOldFile) {
    test::TempDir dir;
    std::string target = dir.file("a.dntp");
    save_text(target, "old");
    EXPECT_THROW(save_via_temporary(target, [](const std::string&) { throw Failure("disk full"); }),
                 Failure);
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(SafeSave, RefusalsSayWhy) {
    test::TempDir dir;
    try {
        save_text(dir.file("missing/a.dntp"), "x");
        FAIL();
    } catch (const SaveFailure& f) {
        EXPECT_EQ(f.kind, SaveFailure::Kind::NotFound);
    }
    std::string target = dir.file("ro.dntp");
    save_text(target, "old");
    chmod(target.c_str(), 0444);
    try {
        save_text(target, "new");
        FAIL();
    } catch (const SaveFailure& f) {
        EXPECT_EQ(f.kind, SaveFailure::Kind::PermissionDenied);
    }
    EXPECT_EQ(test::read_file(target), "old");
}
