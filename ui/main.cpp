// Tavrell: quantifies cellular dNTP amounts from real-time PCR fluorescence kinetics.
#include <QApplication>
#include <QIcon>
#include <iostream>

#include "tavrell_version.hpp"
#include "ui/app.hpp"
#include "ui/command_line.hpp"
#include "ui/dialogs.hpp"

namespace {

constexpr int kExitWrongUsage = 2;

std::vector<std::string> arguments_after_program() {
    std::vector<std::string> args;
    for (const QString& arg : QApplication::arguments().mid(1))
        args.push_back(arg.toStdString());
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version are answered before the toolkit starts, so they work without a
    // display.
    const tavrell::CommandLine early =
        tavrell::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (early.help || early.version) {
        std::cout << (early.help ? tavrell::command_line_help() : tavrell::version_line("tavrell"));
        return 0;
    }
    QApplication application(argc, argv);  // takes out the toolkit's own options
    const tavrell::CommandLine line = tavrell::parse_command_line(arguments_after_program());
    if (!line.unknown.empty()) {
        std::cerr << "tavrell: unknown option " << line.unknown.front()
                  << "\nTry 'tavrell --help'.\n";
        return kExitWrongUsage;
    }
    QApplication::setOrganizationName("Tavrell");
    QApplication::setApplicationName("Tavrell");
    // The installed menu entry and icon, for desktops that match windows to them.
    QApplication::setDesktopFileName(tavrell::kDesktopId);
    QApplication::setWindowIcon(QIcon::fromTheme("tavrell"));
    tavrell::QtDialogs dialogs;
    const auto app = tavrell::build_app(dialogs);
    tavrell::open_when_shown(*app, line.files);
    return QApplication::exec();
}
