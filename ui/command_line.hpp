// The desktop program's command line: files to open at start (as a file manager's "Open
// with" passes them), --help and --version.
#pragma once

#include <string>
#include <vector>

namespace tavrell {

struct App;

struct CommandLine {
    bool help = false;
    bool version = false;
    std::vector<std::string> files;    // in the order given
    std::vector<std::string> unknown;  // options the program does not know
};

// Reads the arguments after the program's name. "--" ends the options: every argument after
// it is a file, even one that starts with "-".
CommandLine parse_command_line(const std::vector<std::string>& args);

// What --help prints.
const std::string& command_line_help();
// What --version prints: "tavrell VERSION" and a line end.
std::string version_line(const char* program);

// Opens the files once the main window first appears (after the start window's agreement),
// as dropping them on it does; a file that cannot be opened is refused with the error
// dialog and leaves the analysis as it was. Paths are made absolute first, so that the
// recent-files list keeps them usable from any folder.
void open_when_shown(App& app, const std::vector<std::string>& files);

}  // namespace tavrell
