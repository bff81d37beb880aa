/*
 * Runs the export against a temporary folder, with scripted dialogs supplying the target path and
 * recording what the user would have been shown. The fixture gives the program one well with an
 * amount and a fit record. Each test queues at most one path, calls export_ and then checks the
 * messages, and where it matters the target's content and the number of entries in the folder.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/test_support.hpp"
#include "tests/ui/scripted_dialogs.hpp"
#include "ui/app.hpp"
#include "ui/export_menu.hpp"

using namespace tavrell;

namespace {

class ExportMenu : public ::testing::Test {
  protected:
    ExportMenu() {
        app.program.result["A1"] = Number(12.5);
        app.program.double_fitted["A1"] = FitRecord{};
    }
    // Declared before app because members are built in order of declaration and app's constructor
    // takes it.
    test::ScriptedDialogs dialogs;
    App app{dialogs};
    test::TempDir dir;
};

}  // namespace

TEST_F(ExportMenu, WritesTheReportAtTheChosenPath) {
    std::string path = dir.file("report.xlsx");
    dialogs.paths.push_back(path);
    export_(app);
    EXPECT_EQ(dialogs.filters, std::vector<std::string>{"Excel file (*.xlsx);;All Files (*.*)"});
    EXPECT_EQ(dialogs.suffixes, std::vector<std::string>{".xlsx"});
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(test::read_file(path).substr(0, 2), "PK");  // a zip container
    // A single entry means that no temporary file stays behind beside the report.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ExportMenu, CancelledDialogDoesNothing) {
    // No path is queued, so the dialog returns an empty one, which stands for cancelling; the
    // recorded filter proves that it was shown.
    export_(app);
    EXPECT_EQ(dialogs.filters.size(), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ExportMenu, RefusedTargetShowsPermissionDeniedAndKeepsTheOldFile) {
    std::string path = dir.file("report.xlsx");
    std::ofstream(path) << "old report";
    // Only the file is read-only, the folder stays writable. Replacing a file by renaming needs
    // just the folder's permission, so the old report survives only if the file's own mode is
    // respected.
    chmod(path.c_str(), 0444);
    dialogs.paths.push_back(path);
    export_(app);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Permission denied");
    EXPECT_EQ(dialogs.messages[0].text,
              "The file could not be saved because an other program is using it");
    EXPECT_EQ(test::read_file(path), "old report");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ExportMenu, MissingFolderShowsTheReason) {
    dialogs.paths.push_back(dir.file("gone/report.xlsx"));
    export_(app);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_NE(dialogs.messages[0].text.find("report.xlsx"), std::string::npos);
}

TEST_F(ExportMenu, ATargetThatIsNoFileIsRefusedAndKeptAsItIs) {
    std::string fifo = dir.file("pipe.xlsx"), link = dir.file("chosen.xlsx");
    // Opening a FIFO for writing normally blocks until a reader comes, so an export that simply
    // opened the target would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, link);  // a link the user chose is followed
    dialogs.paths.push_back(link);
    export_(app);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    // The message names the link the user chose, not the pipe behind it.
    EXPECT_EQ(dialogs.messages[0].text, "Cannot write " + link + ": it is not a regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // The two entries are the pipe and the link; nothing else was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}
