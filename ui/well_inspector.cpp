/*
 * Shows one well of the analysis in a window of its own: both fits with their residuals as charts,
 * and the numbers, checks and warnings as HTML text. A well comes in through the grid button under
 * the pointer, the results table or the Page Up and Page Down keys, and each way ends in
 * show_well, which stores the key and calls refresh. Refresh compares what the fits depend on with
 * what it last saw and makes the fits again only on a difference. build_inspection_window has to
 * run before the other public functions, which look the window up by its object name and use it
 * unchecked.
 */
#include "ui/well_inspector.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "engine/well_inspection.hpp"
#include "ui/app.hpp"
#include "ui/chart_canvas.hpp"
#include "ui/plate_grid.hpp"
#include "ui/wait_cursor.hpp"
#include "ui/widget_helpers.hpp"

namespace tavrell {

namespace {

// The order is that of ModelInspection::params and standard_errors, which are read by the position
// of a name in these lists.
const char* const kDoubleNames[] = {"A1", "k1", "A2", "k2", "y0"};
const char* const kSingleNames[] = {"A1", "k1", "y0"};

// Six significant digits, with an exponent where 'g' finds it shorter: 1234567 becomes
// "1.23457e+06".
QString number(double v) {
    return QString::number(v, 'g', 6);
}

// The result goes into setHtml, where a bare "<" or "&" in a message would be read as markup.
QString escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// "1.234 ± 0.01" for a parameter of a model, or a dash where the model has none.
QString parameter_cell(const std::optional<ModelInspection>& m, const char* const* names, int count,
                       const char* name) {
    if (!m)
        return "-";
    // The position is searched for each model since it differs: "y0" is at 4 in the double fit but
    // at 2 in the single one. "A2" isn't found among the single names and falls through to the
    // dash.
    for (int i = 0; i < count; ++i)
        if (QString(names[i]) == name)
            return number(m->params[i]) + QString::fromUtf8(" \u00B1 ") +
                   number(m->standard_errors[i]);
    return "-";
}

// A dash stands both for a model without a fit and for a fit whose outcome was not worked out. A
// failure is told alone, without status or evaluations.
QString outcome_text(const std::optional<ModelInspection>& m) {
    if (!m || !m->outcome)
        return "-";
    const FitOutcome& o = *m->outcome;
    if (!o.failure.empty())
        return "the fit could not be made again: " + escaped(o.failure);
    QString text = QString("status %1, %2 evaluations").arg(o.status).arg(o.evaluations);
    if (o.second_attempt)
        text +=
            QString(" in a second attempt, after %1 in the first").arg(o.first_attempt_evaluations);
    text += "<br>" + escaped(o.stop_reason);
    if (!o.same_as_stored)
        text += "<br><i>made again, it differs from the stored fit</i>";
    return text;
}

QString row(const QString& name, const QString& a, const QString& b) {
    return "<tr><th align=left>" + name + "</th><td>" + a + "</td><td>" + b + "</td></tr>";
}

// The pointer to member picks the field, so one function serves the chi-square and the criterion
// rows.
QString model_value(const std::optional<ModelInspection>& m, double ModelInspection::*field) {
    return m ? number((*m).*field) : QString("-");
}

// The well's numbers and words, as the window's text shows them.
QString inspection_html(const WellInspection& w) {
    QString html = "<h3>Well " + escaped(w.key) + "</h3>";
    if (w.readings.empty())
        return html + "<p>The analysis has no readings of this well.</p>";
    html += QString("<p>%1 readings, %2 of them cut off as the lag phase.</p>")
                .arg(w.readings.size())
                .arg(w.lag_readings);
    // One fit is enough for the table; the column of the missing model is then filled with dashes.
    if (!w.double_fit && !w.single_fit)
        return html + "<p>The well has not been fitted.</p>";
    html += "<table cellspacing=4>" + row("", "<b>Double</b>", "<b>Single</b>");
    for (const char* name : kDoubleNames)
        html += row(name, parameter_cell(w.double_fit, kDoubleNames, 5, name),
                    parameter_cell(w.single_fit, kSingleNames, 3, name));
    html += row("Chi-square", model_value(w.double_fit, &ModelInspection::chi_square),
                model_value(w.single_fit, &ModelInspection::chi_square));
    html += row("AICc", model_value(w.double_fit, &ModelInspection::criterion),
                model_value(w.single_fit, &ModelInspection::criterion));
    html += row("Fitter", outcome_text(w.double_fit), outcome_text(w.single_fit));
    html += "</table>";
    html += QString("<p>The criterion chose the <b>%1 exponential</b> model.</p>")
                .arg(w.single_chosen ? "single" : "double");
    // The unit belongs to the result alone, so an empty result reads "none" without "pmol".
    html += "<p>Result: " + (w.result.empty() ? "none" : escaped(w.result) + " pmol");
    if (!w.amount_interval.empty())
        html += " " + escaped(w.amount_interval);
    if (!w.remark.empty())
        html += "<br>Remark: " + escaped(w.remark);
    if (!w.failure_reason.empty())
        html += "<br>Failure reason: " + escaped(w.failure_reason);
    html += "</p>";
    if (!w.flags.empty()) {
        html += "<p>Checks and warnings:</p><ul>";
        for (const std::string& flag : w.flags)
            html += "<li>" + escaped(flag) + "</li>";
        html += "</ul>";
    }
    return html;
}

// The window: two charts above each other and the well's text beside them. It keeps the
// fitter's outcomes of the well it shows while the well's readings and fits stay the same,
// so that grid clicks do not fit the well again.
class InspectionWindow : public QWidget {
  public:
    // Qt::Window makes this a separate window although it has a parent. The parent still matters:
    // it deletes the window with itself, and window_of searches among its direct children.
    InspectionWindow(App& app) : QWidget(app.program_window, Qt::Window), app_(app) {
        setObjectName("inspection_window");
        resize(1000, 700);
        try_set_window_icon(*this);
        close_on_keys(*this);
        fits_canvas_ = new ChartCanvas(this);
        fits_canvas_->setObjectName("inspection_fits");
        fits_canvas_->setAccessibleName("Readings and fitted curves");
        residuals_canvas_ = new ChartCanvas(this);
        residuals_canvas_->setObjectName("inspection_residuals");
        residuals_canvas_->setAccessibleName("Residuals of both fits");
        // The canvas pointer is captured by value because the loop variable is gone by the time a
        // chart is saved.
        for (ChartCanvas* canvas : {fits_canvas_, residuals_canvas_})
            canvas->on_save = [&app, canvas](int panel) {
                app.run_step([&] { save_chart(app, *canvas, panel); });
            };
        text_ = new QTextBrowser(this);
        text_->setObjectName("inspection_text");
        text_->setAccessibleName("Fit details");
        text_->setFixedWidth(440);
        auto* charts = new QVBoxLayout;
        charts->addWidget(fits_canvas_, 3);
        charts->addWidget(residuals_canvas_, 2);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addLayout(charts, 1);
        row->addWidget(text_);
        auto* previous = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
        QObject::connect(previous, &QShortcut::activated, this, [this] { step(-1); });
        auto* next = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
        QObject::connect(next, &QShortcut::activated, this, [this] { step(+1); });
    }

    const std::string& key() const { return key_; }
    // The well whose grid button the pointer rests on; empty when it rests on none.
    std::string pointed;

    void show_well(const std::string& key) {
        key_ = key;
        refresh();
    }

    // The well again as the analysis now holds it.
    void refresh() {
        if (key_.empty())
            return;
        const AnalysisState& state = app_.program.state();
        const Inputs inputs = inputs_of(state);
        // inputs_ is empty until the first well is shown, and an empty optional equals no Inputs,
        // so the first call always takes this branch.
        if (!(inputs == inputs_)) {
            const WaitCursor wait;
            inspected_ = inspect_well(state, key_, true, app_.program.first_evaluation_cap);
            // Stored only after the inspection has succeeded: if it throws, the old inputs remain
            // and the next refresh tries again.
            inputs_ = inputs;
        } else {
            // The fits are the same: only the results and flags may have changed.
            WellInspection now = inspect_well(state, key_, false);
            // The inspection without fitting brings no outcomes of its own, so they are carried
            // over from the previous one, model by model and only where both hold the model. This
            // must come before inspected_ is overwritten.
            for (auto [from, to] : {std::pair{&inspected_.double_fit, &now.double_fit},
                                    std::pair{&inspected_.single_fit, &now.single_fit}})
                if (*from && *to)
                    (*to)->outcome = (*from)->outcome;
            inspected_ = std::move(now);
        }
        setWindowTitle(QString::fromStdString("Well " + key_ + " - Tavrell"));
        draw_inspection(inspected_, fits_.panels[0], residuals_.panels[0]);
        fits_canvas_->show_figure(fits_);
        residuals_canvas_->show_figure(residuals_);
        text_->setHtml(inspection_html(inspected_));
    }

  private:
    // What a well's fitting depends on: the well, its trimmed readings, the time axis and the
    // stored fits.
    struct Inputs {
        std::string key;
        std::optional<std::vector<double>> trimmed, times;
        std::optional<FitRecord> double_fit;
        std::optional<SingleFitRecord> single_fit;
        // Being defaulted, the comparison takes in each field, so a field added here also decides
        // whether the well is fitted again.
        bool operator==(const Inputs&) const = default;
    };

    // Returns a copy, so the stored inputs keep the old values when the analysis changes. A
    // missing entry gives nullopt, which differs from an entry that is present but empty.
    template <class Map>
    static auto entry(const Map& map, const std::string& key)
        -> std::optional<typename Map::mapped_type> {
        const auto it = map.find(key);
        if (it == map.end())
            return std::nullopt;
        return it->second;
    }

    Inputs inputs_of(const AnalysisState& s) const {
        return {key_, entry(s.lag_splitted, key_), entry(s.raw, kTimeKey),
                entry(s.double_fitted, key_), entry(s.single_fitted, key_)};
    }

    // Moves to the neighbouring well in the current list, stopping at both ends instead of
    // wrapping round.
    void step(int direction) {
        const std::vector<std::string> wells = inspectable_wells(app_.program.state());
        if (wells.empty())
            return;
        const auto at = std::find(wells.begin(), wells.end(), key_);
        std::ptrdiff_t place = at - wells.begin();
        // The shown well may have left the list, or none was shown yet. The place is then set just
        // outside it: with three wells, +1 goes from -1 to 0, the first, and -1 goes from 3 to 2,
        // the last.
        if (at == wells.end())
            place = direction > 0 ? -1 : static_cast<std::ptrdiff_t>(wells.size());
        place = std::clamp<std::ptrdiff_t>(place + direction, 0,
                                           static_cast<std::ptrdiff_t>(wells.size()) - 1);
        show_well(wells[static_cast<std::size_t>(place)]);
    }

    App& app_;
    std::string key_;
    Figure fits_{1}, residuals_{1};
    ChartCanvas* fits_canvas_;
    ChartCanvas* residuals_canvas_;
    QTextBrowser* text_;
    WellInspection inspected_;
    std::optional<Inputs> inputs_;
};

// The class has no Q_OBJECT, so findChild can check the type only as far as QWidget. The object
// name is what identifies the window and must stay unique among the direct children of the program
// window.
InspectionWindow* window_of(const App& app) {
    return app.program_window->findChild<InspectionWindow*>("inspection_window",
                                                            Qt::FindDirectChildrenOnly);
}

void track_pointed_wells(App& app, InspectionWindow& window) {
    for (int row = 1; row < app.plate.grid_rows(); ++row)
        for (int column = 1; column < app.plate.grid_columns(); ++column) {
            const std::string key = index_to_keys(row, column);
            // The key is copied into each handler. Leave clears only its own key, so if the Enter
            // of the next button arrives first, the newly pointed well is kept.
            on_event(*app.button[row][column], [key, &window](QEvent* event) {
                if (event->type() == QEvent::Enter)
                    window.pointed = key;
                else if (event->type() == QEvent::Leave && window.pointed == key)
                    window.pointed.clear();
            });
        }
}

QTableView* results_view(const App& app) {
    return app.results_window ? app.results_window->findChild<QTableView*>("results_view")
                              : nullptr;
}

// A hidden table counts as having no selection, so a row chosen earlier can't decide the well
// unseen. Without a fully selected row the current cell's row is used; the key is read from column
// 0.
std::string selected_row_well(const App& app) {
    QTableView* view = results_view(app);
    if (!view || !view->isVisible() || !view->selectionModel())
        return {};
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    const QModelIndex index = rows.isEmpty() ? view->currentIndex() : rows.front();
    return index.isValid() ? index.siblingAtColumn(0).data().toString().toStdString()
                           : std::string();
}

}  // namespace

// The program window and the grid buttons must exist by now. The results table is looked up only
// once, here, so it has to be built earlier for its rows to open this window.
void build_inspection_window(App& app) {
    auto* window = new InspectionWindow(app);
    // A hidden window is skipped, which spares fitting a well nobody sees; show_well brings it up
    // to date when it is opened again.
    app.on_analysis_changed.push_back([window] {
        if (window->isVisible())
            window->refresh();
    });
    track_pointed_wells(app, *window);
    if (QTableView* view = results_view(app))
        QObject::connect(view, &QTableView::activated, window, [&app](const QModelIndex& index) {
            const std::string key = index.siblingAtColumn(0).data().toString().toStdString();
            app.run_step([&] { show_inspection(app, key); });
        });
}

// The pointed well takes precedence over the selected row; with neither, the status bar says how
// to choose one.
void inspect_well(App& app) {
    std::string key = window_of(app)->pointed;
    if (key.empty())
        key = selected_row_well(app);
    if (key.empty()) {
        app.show_status(
            "To inspect a well, point at it on the grid or select its row in the results table");
        return;
    }
    show_inspection(app, key);
}

// The well is filled in first, since a hidden window was not refreshed and would otherwise appear
// with old content.
void show_inspection(App& app, const std::string& key) {
    InspectionWindow* window = window_of(app);
    window->show_well(key);
    show_in_front(*window);
}

QWidget* inspection_window(const App& app) {
    return window_of(app);
}

// Empty until a well has been shown; closing the window doesn't clear it.
std::string inspected_key(const App& app) {
    return window_of(app)->key();
}

}  // namespace tavrell
