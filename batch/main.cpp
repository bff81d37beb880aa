// tavrell-batch: analyses plate exports from the command line (see --help).
#include <unistd.h>
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>

#include "batch/batch.hpp"

namespace {

bool unset(const char* name) {
    const char* value = std::getenv(name);
    return !value || !*value;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's chart images are painted on images with the application's fonts; no window
    // is ever shown: run offscreen, so that a display that is set but unusable cannot stop
    // the run.
    if (unset("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QGuiApplication application(qt_argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto progress = isatty(STDERR_FILENO) ? tavrell::batch::Progress::TerminalLine
                                                : tavrell::batch::Progress::PlateLines;
    return tavrell::batch::run_batch(args, std::cout, std::cerr, progress);
}
