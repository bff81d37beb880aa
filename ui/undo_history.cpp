#include "ui/undo_history.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <utility>

#include "ui/analysis_snapshot.hpp"
#include "ui/app.hpp"

namespace tavrell {

namespace {

using Snapshot = std::shared_ptr<const AnalysisSnapshot>;

// A step's snapshot shares the readings and the charts it left alone with the one before,
// but holds its own fits, results and calibration: the oldest steps go beyond this many.
constexpr int kUndoLimit = 100;

// Typed amounts merge by this id (QUndoCommand::id); other steps never merge.
constexpr int kMergingId = 1;

// One step: the analysis before and after it, and the record of what was saved when the step
// began to change the analysis (a save in the step's own unsaved-work question counts).
class StepCommand : public QUndoCommand {
  public:
    StepCommand(UndoHistory& history, Snapshot before, App::Saved before_saved, Snapshot after,
                const std::string& text, bool merges)
        : QUndoCommand(QString::fromStdString(text)),
          history_(history),
          before_(std::move(before)),
          before_saved_(std::move(before_saved)),
          after_(std::move(after)),
          merges_(merges) {}

    int id() const override { return merges_ ? kMergingId : -1; }

    // The next amount typed into the same well: this command now ends where that one does.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const StepCommand*>(other);  // the only kind with the id
        if (next->text() != text())
            return false;
        after_ = next->after_;
        return true;
    }

    void undo() override { history_.put_back(before_, before_saved_, after_->saved()); }

    // Pushing redoes a command at once, but the step has already done it.
    void redo() override {
        if (std::exchange(first_redo_, false))
            return;
        history_.put_back(after_, after_->saved(), before_saved_);
    }

  private:
    UndoHistory& history_;
    Snapshot before_;
    App::Saved before_saved_;
    Snapshot after_;
    bool merges_;
    bool first_redo_ = true;
};

// "Undo Exclude A4", "Undone: Exclude A4"; the verb alone for a step without a name.
QString told(const char* verb, const char* separator, const QString& step) {
    return step.isEmpty() ? QString(verb) : verb + QString(separator) + step;
}

// An Edit entry enabled while the stack has a step for it, its tip naming the step ("Undo
// Exclude A4"); its text stays the verb alone.
void follow(QUndoStack& stack, QAction& action, bool enabled, void (QUndoStack::*can_changed)(bool),
            void (QUndoStack::*text_changed)(const QString&), const char* verb) {
    action.setEnabled(enabled);
    if (auto* menu = qobject_cast<QMenu*>(action.parent()))
        menu->setToolTipsVisible(true);
    QObject::connect(&stack, can_changed, &action, &QAction::setEnabled);
    QObject::connect(&stack, text_changed, &action, [&action, verb](const QString& text) {
        action.setToolTip(told(verb, " ", text));
    });
}

}  // namespace

UndoHistory::UndoHistory(App& app)
    : app_(app), recorded_(std::make_shared<const AnalysisSnapshot>(app)) {
    stack_.setUndoLimit(kUndoLimit);
}

UndoHistory::~UndoHistory() = default;

void UndoHistory::name_step(const std::string& text, bool merges) {
    if (!step_name_.empty())
        return;
    step_name_ = text;
    step_merges_ = merges;
}

void UndoHistory::saved_during_step(const App::Saved& saved) {
    if (!saved_in_step_)
        saved_in_step_ = saved;
}

void UndoHistory::start_anew() {
    anew_ = true;
}

void UndoHistory::step_ended(bool state_changed) {
    if (QApplication::activeModalWidget()) {
        held_ = true;
        return;
    }
    const std::string name = std::exchange(step_name_, {});
    const bool merges = std::exchange(step_merges_, false);
    const App::Saved before_saved = std::exchange(saved_in_step_, {}).value_or(recorded_->saved());
    // After an unheld step the recorded state is the state the step began with: unless the
    // step changed it, only the grid needs comparing.
    const bool compare_state = std::exchange(held_, false) || state_changed;
    if (std::exchange(anew_, false)) {
        stack_.clear();
        recorded_ = std::make_shared<const AnalysisSnapshot>(app_);
        return;
    }
    if (compare_state ? recorded_->shown_by(app_) : recorded_->grid_shown_by(app_)) {
        // Saved without a change: the next step starts from the analysis as saved now.
        if (app_.saved.state != recorded_->saved().state)
            recorded_ = std::make_shared<const AnalysisSnapshot>(app_, recorded_.get());
        return;
    }
    auto now = std::make_shared<const AnalysisSnapshot>(app_, recorded_.get());
    stack_.push(new StepCommand(*this, recorded_, before_saved, now, name, merges));
    recorded_ = std::move(now);
}

void UndoHistory::undo() {
    step_through(false);
}

void UndoHistory::redo() {
    step_through(true);
}

void UndoHistory::step_through(bool forward) {
    if (!(forward ? stack_.canRedo() : stack_.canUndo()))
        return;
    const QString step = forward ? stack_.redoText() : stack_.undoText();
    if (forward)
        stack_.redo();
    else
        stack_.undo();
    app_.show_status(told(forward ? "Redone" : "Undone", ": ", step).toStdString());
}

// A save since the command's step keeps its record: the analysis compares with what was
// saved last, and the title keeps that file's name.
void UndoHistory::put_back(const Snapshot& to, const App::Saved& to_saved,
                           const App::Saved& from_saved) {
    const bool saved_since = app_.saved.state != from_saved.state;
    to->restore(app_, saved_since ? app_.saved : to_saved);
    recorded_ = to;
}

void undo(App& app) {
    app.history->undo();
}

void redo(App& app) {
    app.history->redo();
}

void follow_undo_stack(App& app, QAction& undo_action) {
    QUndoStack& stack = app.history->stack();
    follow(stack, undo_action, stack.canUndo(), &QUndoStack::canUndoChanged,
           &QUndoStack::undoTextChanged, "Undo");
}

void follow_redo_stack(App& app, QAction& redo_action) {
    QUndoStack& stack = app.history->stack();
    follow(stack, redo_action, stack.canRedo(), &QUndoStack::canRedoChanged,
           &QUndoStack::redoTextChanged, "Redo");
}

}  // namespace tavrell
