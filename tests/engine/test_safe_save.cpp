/*
 * Checks that a save either puts the new content in place whole or leaves the old file as it was.
 * Each test works in its own temporary folder, saves through save_text, save_pieces or
 * save_via_temporary, then reads the target back. Several tests also count the folder's entries,
 * so a temporary left behind shows up as one entry too many. Refusals come out as exceptions,
 * checked by type, by kind or by message.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/safe_save.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;

namespace {
size_t files_in(const std::string& dir) {
    // The empty braces become a default directory_iterator, which is the end marker. Names that
    // begin with a dot are counted too, which matters because the temporaries are named that way.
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

// A file written in pieces is the pieces in order; a write that fails after its first pieces
// leaves the old file whole and no temporary behind.
TEST(SafeSave, PiecesAreWrittenInOrderAndAFailureHalfwayKeepsTheOldFile) {
    test::TempDir dir;
    std::string target = dir.file("a.dntp");
    save_pieces(target, [](const PutPiece& put) {
        put("{\"a\": ");
        // An empty piece is allowed and adds nothing to the file.
        put("");
        put("[1, 2]}");
    });
    EXPECT_EQ(test::read_file(target), "{\"a\": [1, 2]}");
    EXPECT_THROW(save_pieces(target,
                             [](const PutPiece& put) {
                                 put("{\"b\": ");
                                 throw Failure("the analysis could not be written");
                             }),
                 Failure);
    EXPECT_EQ(test::read_file(target), "{\"a\": [1, 2]}");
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
    // Only the file loses its write permission. The folder stays writable, so a bare rename over
    // the target would succeed; the refusal has to come from looking at the target itself.
    chmod(target.c_str(), 0444);
    try {
        save_text(target, "new");
        FAIL();
    } catch (const SaveFailure& f) {
        EXPECT_EQ(f.kind, SaveFailure::Kind::PermissionDenied);
    }
    EXPECT_EQ(test::read_file(target), "old");
}

TEST(SafeSave, LinksAndLongNames) {
    test::TempDir dir;
    std::string real = dir.file("real.dntp");
    save_text(real, "old");
    // Renaming a temporary onto the link's own path would replace the link, so the save has to
    // reach the file behind it.
    std::filesystem::create_symlink(real, dir.file("link.dntp"));
    save_text(dir.file("link.dntp"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.dntp")));  // the link stays
    EXPECT_EQ(test::read_file(real), "new");

    // This is the usual limit for one file name, so a temporary named by lengthening the target's
    // name would not fit.
    std::string longest = dir.file(std::string(250, 'a') + ".dntp");  // 255 bytes
    save_text(longest, "text");
    EXPECT_EQ(test::read_file(longest), "text");

    std::string fresh = dir.file("fresh.calib");
    // Pins the process-wide mask so the result does not depend on the caller's shell: 0666 less
    // 022 is 0644, which others can read.
    umask(022);
    save_text(fresh, "{}");
    EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);  // not mkstemp's private mode
}

TEST(SafeSave, NeverReplacesWhatIsNoRegularFile) {
    test::TempDir dir;
    std::string fifo = dir.file("fifo.dntp"), folder = dir.file("folder.dntp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    // A link to a device (/dev/null) is followed as a link to a FIFO: never tried on the real
    // device, which a failing test run by an administrator would replace.
    std::filesystem::create_symlink(fifo, dir.file("link.dntp"));
    for (const std::string& target : {fifo, folder, dir.file("link.dntp")}) {
        // For the link, the message names the path that was asked for, not the FIFO behind it.
        std::string message = test::failure_of([&] { save_text(target, "text"); });
        EXPECT_EQ(message, "Cannot write " + target + ": it is not a regular file");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(files_in(dir.path()), 3u);  // no temporary left behind
}

TEST(SafeSave, TemporariesOfAKilledSaveAreRemovedByTheNextSaveOfTheTarget) {
    test::TempDir dir;
    std::string stale = dir.file(".a.dntp.tmp-AbC123"), other = dir.file(".b.dntp.tmp-AbC123");
    std::string running = dir.file(".a.dntp.tmp-Live99");
    for (const std::string& path : {stale, other, running})
        test::write_file(path, "part");
    // flock belongs to the open file description, so the save's own open of this file meets the
    // lock even within one process.
    int lock = open(running.c_str(), O_RDONLY);  // a save still running holds its lock
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    save_text(dir.file("a.dntp"), "whole");
    // Closing gives up the lock, so it must come after the save; otherwise this temporary would
    // count as stale too.
    close(lock);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));  // another target's
    EXPECT_EQ(test::read_file(dir.file("a.dntp")), "whole");
}
