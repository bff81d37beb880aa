// Undo and redo. Every step of the user that changed the analysis or the plate grid becomes
// one command on a QUndoStack, holding the analysis as the user saw it before and after the
// step (the engine's state, the charts, the grid); Undo and Redo put one of the two back
// whole. A new import or an opened analysis file starts the history afresh.
#pragma once

#include <QUndoStack>
#include <memory>
#include <optional>
#include <string>

#include "ui/app.hpp"

class QAction;

namespace tavrell {

class AnalysisSnapshot;  // ui/analysis_snapshot.hpp

class UndoHistory {
  public:
    // The history starts at the App as it is now.
    explicit UndoHistory(App& app);
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    QUndoStack& stack() { return stack_; }

    // See App::name_step and App::start_new_history.
    void name_step(const std::string& text, bool merges);
    void start_anew();
    // At the end of every outermost step, once what follows the analysis has followed it;
    // state_changed tells whether the engine's state changed in the step. While a modal
    // pop-up stays open its steps are not recorded yet: they become one command with the
    // step after it closed, so an import abandoned in its pop-up leaves no trace.
    void step_ended(bool state_changed);

    // One command back or forward, told in the status bar; nothing when there is none.
    void undo();
    void redo();

    // Puts back `to`, the analysis at one end of a command, with to_saved, the record of what
    // was saved there; from_saved is the record at the other end. A save made since then
    // stays the record.
    void put_back(const std::shared_ptr<const AnalysisSnapshot>& to, const App::Saved& to_saved,
                  const App::Saved& from_saved);
    // A save (or an opened file) in the step under way; the step undone later goes back to
    // the first such record of the step.
    void saved_during_step(const App::Saved& saved);

  private:
    void step_through(bool forward);

    App& app_;
    QUndoStack stack_;
    std::shared_ptr<const AnalysisSnapshot> recorded_;  // the analysis at the stack's index
    std::string step_name_;
    bool step_merges_ = false;
    bool anew_ = false;
    bool held_ = false;  // steps ended while a modal pop-up was open
    std::optional<App::Saved> saved_in_step_;
};

// Edit > "Undo" and "Redo", and their entries' enabled state and tip, which follow the stack.
void undo(App& app);
void redo(App& app);
void follow_undo_stack(App& app, QAction& undo_action);
void follow_redo_stack(App& app, QAction& redo_action);

}  // namespace tavrell
