/*
 * Sorts the arguments into files, known options and unknown ones, supplies the help and version
 * texts, and holds given files back until the main window appears. Parsing opens nothing and
 * reports nothing: flags and the unknown list are left to the caller. The files go on through
 * open_when_shown, which fixes their paths at once, waits for a show event of the window and then
 * queues open_given_files, the entry that drops use too.
 */
#include "ui/command_line.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "tavrell_version.hpp"
#include "ui/app.hpp"
#include "ui/file_drop.hpp"
#include "ui/shell.hpp"

namespace tavrell {

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    bool only_files = false;
    for (const std::string& arg : args) {
        // An empty argument and a lone "-" are too short to be options and count as files. With
        // "-h", "--", "-a.dntp", the first sets help, the second only_files, and the third lands
        // in files; a second "--" would be a file as well.
        if (only_files || arg.size() < 2 || arg[0] != '-')
            line.files.push_back(arg);
        else if (arg == "--")
            only_files = true;
        else if (arg == "--help" || arg == "-h")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else
            line.unknown.push_back(arg);
    }
    return line;
}

const std::string& command_line_help() {
    static const std::string text = R"(Usage: tavrell [OPTION]... [FILE]...
Quantifies cellular dNTP amounts from the fluorescence kinetics of a real-time PCR plate.

The files given open once the licence terms are agreed to, as dropping them on the main
window opens them: an analysis file (.dntp), a calibration setup (.calib), or instrument
exports (.xls, .xlsx), which open with their instrument's pop-up; several exports must be
the files of one CFX or AriaMx measurement, in reading order.

Options:
  --help     show this text and exit
  --version  show the version and exit
  --         every argument after it is a file, even one that starts with -

For many plates without a window, see tavrell-batch --help.
)";
    return text;
}

std::string version_line(const char* program) {
    return std::string(program) + " " + kVersion + "\n";
}

void open_when_shown(App& app, const std::vector<std::string>& files) {
    if (files.empty())
        return;
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        std::error_code ignored;
        // Resolved against the current folder at the time of this call, not when the window
        // appears. The error_code form does not throw; on failure it gives an empty path and the
        // text is kept as given.
        const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
        paths.push_back(absolute.empty() ? file : absolute.string());
    }
    auto pending = std::make_shared<std::vector<std::string>>(std::move(paths));
    on_event(*app.program_window, [&app, pending](QEvent* event) {
        if (event->type() != QEvent::Show || pending->empty())
            return;
        // Once the window is up, so that its pop-ups and messages appear over it.
        QMetaObject::invokeMethod(
            app.program_window,
            [&app, files = std::move(*pending)] {
                app.run_step([&] { open_given_files(app, files); });
            },
            Qt::QueuedConnection);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly: the empty
        // list tells later show events that the files were already handed over.
        pending->clear();
    });
}

}  // namespace tavrell
