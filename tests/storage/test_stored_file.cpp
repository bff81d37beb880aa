/*
 * Checks that read_stored_file returns a file's bytes unchanged and throws Failure for a missing
 * path, a folder or a file over the size cap.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "storage/stored_file.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;

TEST(StoredFile, ReadsTheWholeFile) {
    test::TempDir dir;
    std::string path = dir.file("a.dntp");
    // The explicit length, 11 bytes of JSON, a NUL and 4 of tail, keeps what follows the NUL.
    std::string content("{\"A1\": 1.0}\0tail", 16);
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(read_stored_file(path), content);
}

TEST(StoredFile, RefusesAMissingOrOversizedFileOrAFolder) {
    test::TempDir dir;
    std::string missing = dir.file("missing.dntp");
    try {
        read_stored_file(missing);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find(missing), std::string::npos);
    }
    std::string huge = dir.file("huge.dntp");
    // Creates the empty file first, since resize_file fails on a missing path.
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, kMaxStoredFileBytes + 1);  // sparse: takes no space
    EXPECT_THROW(read_stored_file(huge), Failure);
    EXPECT_THROW(read_stored_file(dir.path()), Failure);
}
