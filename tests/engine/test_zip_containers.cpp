// Every zip container the program reads (RDML and .eds run files here; workbooks in
// test_hostile_workbooks) has its directory checked against the file before it is indexed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/readers/eds.hpp"
#include "engine/readers/rdml.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/common/zip_fixture.hpp"

using namespace tavrell;

namespace {

struct Reader {
    const char* what;  // as the messages name the file
    std::function<void(std::string)> read;
};

const Reader kReaders[] = {
    {"The RDML file", [](std::string bytes) { read_rdml_bytes(std::move(bytes)); }},
    {"The run file", [](std::string bytes) { read_eds_bytes(std::move(bytes)); }},
};

std::string refusal(const Reader& reader, std::string bytes) {
    return test::failure_of([&] { reader.read(std::move(bytes)); });
}

}  // namespace

TEST(ZipContainers, RunFilesWithADirectoryTheFileCannotHoldAreRefused) {
    for (const Reader& reader : kReaders) {
        const std::string what = reader.what;
        EXPECT_EQ(refusal(reader, test::zip_directory_bomb(100'001)),
                  what + " is too large to be read: its zip container lists more than 100000 "
                         "entries.");
        std::string too_long = test::zip_directory_bomb(3);
        // The ZIP64 end record's directory size, made larger than the file.
        too_long.replace(too_long.size() - test::kBombDirectorySizeFromEnd, 8,
                         std::string("\0\0\0\x40\0\0\0\0", 8));
        EXPECT_EQ(refusal(reader, too_long),
                  what + " is damaged: its zip container's directory does not fit in the file.");
    }
}

// Two million entries sharing one local header (94 MB): refused before libzip allocates them.
TEST(ZipContainers, ADirectoryBombIsRefusedWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the bound";
#endif
    for (const Reader& reader : kReaders) {
        test::ChildOutcome outcome = test::run_in_child(
            [&] { return refusal(reader, test::zip_directory_bomb(2'000'000)); });
        ASSERT_TRUE(outcome.finished) << reader.what;
        EXPECT_NE(outcome.result.find("lists more than 100000 entries"), std::string::npos)
            << outcome.result;
        EXPECT_LT(outcome.peak_mib, 300) << reader.what;
    }
}
