// Tavrell: quantifies cellular dNTP amounts from real-time PCR fluorescence kinetics.
#include <QApplication>

#include "ui/app.hpp"
#include "ui/dialogs.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Tavrell");
    QApplication::setApplicationName("Tavrell");
    tavrell::QtDialogs dialogs;
    const auto app = tavrell::build_app(dialogs);
    return QApplication::exec();
}
