// The optional window icon and logo, looked up in the working directory.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/common/test_support.hpp"
#include "tests/ui/scripted_dialogs.hpp"
#include "ui/app.hpp"
#include "ui/shell.hpp"

namespace tavrell {
namespace {

// Makes a folder the working directory for the lifetime of the object.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path)
        : previous_(std::filesystem::current_path()) {
        // The old folder is already stored by the initialiser above, so it is known before the
        // process moves. The setting is process-wide: every relative path, the logo's and icon's
        // included, resolves against the new folder from here on.
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

void write_text(const std::string& path, const char* text) {
    QFile file(QString::fromStdString(path));
    // A failed ASSERT leaves only this helper, which must return void for it; the calling test
    // runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void write_pictures(const test::TempDir& dir) {
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(dir.file(kLogoFile)), "PNG"));
    // scaled() ignores the aspect ratio by default, so the 600 x 400 picture becomes exactly 32 x
    // 32.
    ASSERT_TRUE(image.scaled(32, 32).save(QString::fromStdString(dir.file(kIconFile)), "ICO"));
}

enum class Resources { Absent, Readable, Garbage };

class ResourceTest : public ::testing::TestWithParam<Resources> {};

TEST_P(ResourceTest, StartsNormallyAndUsesThePicturesOnlyWhenReadable) {
    test::TempDir dir;
    if (GetParam() == Resources::Readable)
        write_pictures(dir);
    if (GetParam() == Resources::Garbage) {
        write_text(dir.file(kLogoFile), "not a picture");
        write_text(dir.file(kIconFile), "not an icon");
    }
    // Declared after dir and therefore destroyed before it: the process has left the folder again
    // by the time the TempDir goes. It must also stand before build_app, which looks the pictures
    // up.
    WorkingDirectory here(dir.path());
    test::ScriptedDialogs dialogs;
    auto app = build_app(dialogs);

    const bool readable = GetParam() == Resources::Readable;
    const QPixmap logo = app->gatc->findChild<QLabel*>("logo_picture")->pixmap();
    EXPECT_EQ(logo.isNull(), !readable);
    if (readable) {
        // The logo is stretched to this size: keeping the 3:2 shape of 600 x 400 at height 180
        // would give 270 x 180.
        EXPECT_EQ(logo.size(), QSize(296, 180));
    }
    // The box keeps its size in all three cases, so a missing logo does not shift the layout.
    EXPECT_EQ(app->gatc->findChild<QWidget*>("Picture_box")->size(), QSize(300, 200));
    for (QWidget* window : {app->gatc, app->program_window})
        EXPECT_EQ(window->windowIcon().isNull(), !readable) << window->objectName().toStdString();
    EXPECT_TRUE(app->gatc->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Shell, ResourceTest,
                         ::testing::Values(Resources::Absent, Resources::Readable,
                                           Resources::Garbage));

}  // namespace
}  // namespace tavrell
