// Every file dialog and message box of the program goes through this interface, so that
// tests can answer them: the program uses the Qt dialogs, tests a scripted stand-in. It also
// tells of each repaint of the chart canvas, which tests count.
#pragma once

#include <string>

class QWidget;

namespace tavrell {

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A file to open; filter in Qt's form ("dNTP files (*.dntp)"), empty for any file.
    // Returns the empty path when the dialog is cancelled.
    virtual std::string open_file(QWidget* parent, const std::string& filter) = 0;
    // A file to save; filter in Qt's form ("Excel file (*.xlsx);;All Files (*.*)"), the
    // suffix added when the user types none (".xlsx") and the name the dialog suggests (empty
    // for none). Empty path when cancelled.
    virtual std::string save_file(QWidget* parent, const std::string& filter,
                                  const std::string& default_suffix,
                                  const std::string& suggested_name) = 0;
    // A modal error message with one button; returns when it is closed.
    virtual void error(QWidget* parent, const std::string& title, const std::string& text) = 0;
    // The chart canvas was repainted; the program has nothing to do then.
    virtual void canvas_repainted() {}

    // The question asked before unsaved changes of the analysis would be lost.
    enum class UnsavedAnswer { Save, Discard, Cancel };
    virtual UnsavedAnswer ask_unsaved(QWidget* parent, const std::string& text) = 0;

    // The question asked before an export is opened while traces are loaded: add its readings
    // to the loaded measurement, start a new analysis with it, or leave it. "Add" is offered
    // only when may_add holds.
    enum class ImportAnswer { Add, New, Cancel };
    virtual ImportAnswer ask_import(QWidget* parent, const std::string& text, bool may_add) = 0;
};

// The real dialogs.
class QtDialogs : public Dialogs {
  public:
    std::string open_file(QWidget* parent, const std::string& filter) override;
    std::string save_file(QWidget* parent, const std::string& filter,
                          const std::string& default_suffix,
                          const std::string& suggested_name) override;
    void error(QWidget* parent, const std::string& title, const std::string& text) override;
    UnsavedAnswer ask_unsaved(QWidget* parent, const std::string& text) override;
    ImportAnswer ask_import(QWidget* parent, const std::string& text, bool may_add) override;
};

}  // namespace tavrell
