// A freshly started program for the widget tests of the shell and the plate grid.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/scripted_dialogs.hpp"
#include "ui/app.hpp"

namespace tavrell::test {

class ShellFixture : public ::testing::Test {
  protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<App> app = build_app(dialogs);

    // A widget of any window by its object name.
    template <class T = QWidget>
    T* find(const char* name) const {
        T* widget = app->gatc->findChild<T*>(name);
        if (!widget)
            widget = app->program_window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // A menu's or entry's text as shown, without the "&" that marks its mnemonic.
    static QString shown_text(const QAction* action) { return QString(action->text()).remove('&'); }

    QAction* menu_entry(const QString& menu_title, const QString& entry) const {
        for (QAction* top : app->menubar->actions()) {
            if (shown_text(top) != menu_title || !top->menu())
                continue;
            for (QAction* action : top->menu()->actions())
                if (shown_text(action) == entry)
                    return action;
        }
        ADD_FAILURE() << "no menu entry " << entry.toStdString();
        return nullptr;
    }

    QPushButton* cell(int row, int column) const { return app->button[row][column]; }

    // A cell put into a state through the plate model, which the grid is painted from.
    void set_role(int row, int column, Role role) { app->plate.set_role(row, column, role); }
    void set_text(int row, int column, const std::string& text) {
        app->plate.set_text(row, column, text);
    }
};

}  // namespace tavrell::test
