/*
 * Turns each fitted well into a row of cells and shows the rows in a sortable table. A cell
 * carries a shown text, a full text and a sort key, which ResultsModel hands out under separate
 * roles: the proxy sorts by one, copying takes another. The model keeps the wells in fitting order
 * while the view shows the proxy's order, so a row number from the view goes through mapToSource
 * before it reaches the model. The model is refilled as a whole whenever the analysis changes, and
 * results_rows builds the same rows without a window.
 */
#include "ui/results_table.hpp"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "ui/amount_uncertainty.hpp"
#include "ui/app.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/widget_helpers.hpp"

namespace tavrell {

namespace {

// Places in results_header() and in the rows of well_row; a column put in before one of them moves
// them too. data() aligns columns 4 to 14 and 16 to the right by them.
constexpr int kFirstNumberColumn = 4;  // A1 ... chi-square
constexpr int kModelColumn = 15;
constexpr int kSeColumn = 16;

// A cell's text; for a number also the number in full, which copying takes, while the
// table shows six significant digits. What a row sorts by in a column: a number where the
// column holds numbers (the well's place on the plate for its key; for results, amounts
// before the failure mark), else its text.
struct Cell {
    QString text;
    // Handed out under Qt::UserRole, the proxy's sort role. An invalid value sorts after the valid
    // ones in ascending order.
    QVariant sort_key;
    QString full_text{};  // empty: the text
};

// One above Qt::UserRole, which the sort key already takes.
constexpr int kFullTextRole = Qt::UserRole + 1;

// NaN compares with nothing, so it would leave the rows in no order: it sorts after every
// number (beside +inf) instead.
Cell number_cell(double v) {
    const double sort_key = std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
    // Six significant digits make 0.123456789 show as 0.123457; only the text changes, the row
    // still sorts by the unrounded value.
    return {QString::number(v, 'g', 6), sort_key, QString::fromStdString(shortest_text(v))};
}

// The amount's standard error and 95 % interval; the interval sorts by its lower end. A
// well whose amount was read from a line of two points says why it has no interval.
void add_uncertainty_cells(std::vector<Cell>& row, const WellUncertainty& u) {
    // Both branches push exactly two cells, so the row keeps its length whether or not there is an
    // uncertainty.
    if (!u.amount) {
        row.push_back({"", QVariant()});
        const QString reason = QString::fromStdString(u.missing_reason);
        row.push_back({reason, reason});
        return;
    }
    row.push_back(number_cell(u.amount->se));
    const Cell low = number_cell(u.amount->low), high = number_cell(u.amount->high);
    row.push_back(
        {low.text + " – " + high.text, low.sort_key, low.full_text + " – " + high.full_text});
}

// Pushes the cells in the order of results_header(), and 18 of them on each path: four for the
// well, ten for the five parameters with their errors, then chi-square, model and the two of the
// uncertainty. data() indexes the row by column without a check, so a branch that pushed fewer
// would make it read past the end.
std::vector<Cell> well_row(const AnalysisState& s, const std::optional<LineStatistics>& line,
                           const std::string& key, const FitRecord& fit) {
    std::vector<Cell> row;
    const QString name = QString::fromStdString(key);
    int place = 0;
    // Joins plate row and column into one number that sorts by row, then by column: row 2, column
    // 3 gives 203 and row 2, column 11 gives 211, where sorting by text would put 11 before 3. The
    // factor 100 leaves room for the plate's 24 columns. A key without a position keeps 0.
    if (const auto position = kPlate384.position(key))
        place = position->first * 100 + position->second;
    row.push_back({name, place});
    const auto result = s.result.find(key);
    if (result == s.result.end()) {
        // Two cells here as in the other branch, for the result and its remark; the invalid sort
        // key puts a well without a result behind the failure marks.
        row.push_back({"", QVariant()});
        row.push_back({"", ""});
    } else {
        // A failure mark has no amount to sort by, so 1e308 stands in for one and puts it after
        // the amounts in ascending order. Its full text stays empty, which makes copying fall back
        // on the shown mark.
        const ResultValue& value = result->second;
        const QString text = QString::fromStdString(result_text(value));
        // Shown with one decimal as on the grid, copied in full.
        row.push_back(
            {text, value.is_mark() ? QVariant(1e308) : QVariant(value.amount().value),
             value.is_mark() ? QString() : QString::fromStdString(number_text(value.amount()))});
        const QString remark = QString::fromStdString(result_remark(s, key, result->second));
        row.push_back({remark, remark});
    }
    const QString reason = QString::fromStdString(failure_reason_text(s, key));
    row.push_back({reason, reason});
    // Relies on the parameter indices running without a gap from kA1 to kY0 in the order of the
    // header's column pairs.
    for (int p = kA1; p <= kY0; ++p) {
        row.push_back(number_cell(fit.params[p]));
        row.push_back(number_cell(fit.standard_error(p)));
    }
    row.push_back(number_cell(fit.chi_square));
    const QString model = contains(s.Akaike_single, key) ? "single" : "double";
    row.push_back({model, model});
    add_uncertainty_cells(row, well_uncertainty(s, line, key));
    return row;
}

class ResultsModel : public QAbstractTableModel {
  public:
    explicit ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Both vectors are filled in one pass, so place i in keys_ names the well of place i in rows_.
    // The calibration line's statistics are worked out once and shared by the wells. The reset
    // calls around the change tell the proxy and the view to drop their old indexes; without them
    // they would go on using rows that no longer exist.
    void show(const AnalysisState& state) {
        beginResetModel();
        rows_.clear();
        keys_.clear();
        const auto line = line_statistics(state);
        for (const auto& [key, fit] : state.double_fitted) {
            rows_.push_back(well_row(state, line, key, fit));
            keys_.push_back(key);
        }
        endResetModel();
    }

    // Takes a row of this model, not of the sorted view. The reference holds until the next
    // show(), which refills keys_.
    const std::string& key_of(int row) const { return keys_[row]; }

    int rowCount(const QModelIndex& parent) const override {
        // A table has no rows below a cell, so a valid parent gets 0; Qt asks for the top level
        // with an invalid one.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(results_header().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())  // the view asks so when it has no current row
            return {};
        const Cell& cell = rows_[index.row()][index.column()];
        if (role == Qt::DisplayRole)
            return cell.text;
        if (role == Qt::UserRole)
            return cell.sort_key;
        // The fallback that lets cells with nothing more to tell leave full_text empty.
        if (role == kFullTextRole)
            return cell.full_text.isEmpty() ? cell.text : cell.full_text;
        if (role == Qt::TextAlignmentRole &&
            ((index.column() >= kFirstNumberColumn && index.column() < kModelColumn) ||
             index.column() == kSeColumn))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return results_header()[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

  private:
    std::vector<std::vector<Cell>> rows_;
    std::vector<std::string> keys_;
};

struct ResultsWindow {
    ResultsModel* model;
    QSortFilterProxyModel* sorted;
    QTableView* view;
};

// The casts are unchecked: they hold because build_results_window names the view "results_view"
// and puts the proxy between it and the ResultsModel. Changing that chain means changing this
// function too.
ResultsWindow parts_of(const App& app) {
    auto* view = app.results_window->findChild<QTableView*>("results_view");
    auto* sorted = static_cast<QSortFilterProxyModel*>(view->model());
    return {static_cast<ResultsModel*>(sorted->sourceModel()), sorted, view};
}

// Pointing at a row previews its well as pointing at its grid cell does; leaving the table
// brings back every curve and the calibration line.
void preview_wells(App& app, QTableView& view, const ResultsWindow& parts) {
    // Without tracking, the view sends entered only while a mouse button is held down.
    view.setMouseTracking(true);
    QObject::connect(&view, &QTableView::entered, &view, [&app, parts](const QModelIndex& index) {
        // The index counts in the sorted order, key_of in fitting order; without the mapping a
        // sorted table would preview the wrong well.
        const std::string& key = parts.model->key_of(parts.sorted->mapToSource(index).row());
        const auto cell = app.plate.format().position(key);  // (row, column)
        // A key with no place in the current plate format has no grid cell to preview.
        if (!cell)
            return;
        app.run_step([&] { show_fit(app, cell->first, cell->second); });
    });
    const auto restore = [&app] {
        app.run_step([&] {
            restore_calib(app, 0, 0);
            restore_fit(app);
        });
    };
    // Mouse events of a table go to its viewport, so the Leave is watched for there and not on the
    // view.
    on_event(*view.viewport(), [restore](QEvent* event) {
        if (event->type() == QEvent::Leave)
            restore();
    });
    // A window closed under the pointer gets no Leave: the preview ends with the window.
    on_event(*app.results_window, [&app, restore](QEvent* event) {
        if (event->type() == QEvent::Hide && app.ButtonBox)  // not while taken down
            restore();
    });
}

}  // namespace

const QStringList& results_header() {
    static const QStringList header = {"Well",       "Result (pmol)",
                                       "Remark",     "Failure reason",
                                       "A1",         "se A1",
                                       "k1",         "se k1",
                                       "A2",         "se A2",
                                       "k2",         "se k2",
                                       "y0",         "se y0",
                                       "Chi-square", "Model",
                                       "se (pmol)",  "95 % interval (pmol)"};
    return header;
}

// Uses well_row and the same fallback as kFullTextRole, so these texts equal those copied from the
// window.
std::vector<QStringList> results_rows(const AnalysisState& state) {
    std::vector<QStringList> rows;
    const auto line = line_statistics(state);
    for (const auto& [key, fit] : state.double_fitted) {
        QStringList texts;
        for (const Cell& cell : well_row(state, line, key, fit))
            texts << (cell.full_text.isEmpty() ? cell.text : cell.full_text);
        rows.push_back(texts);
    }
    return rows;
}

void build_results_window(App& app) {
    app.results_window = window_of_main(app, "results_window", "Results table", 1100, 500);
    QWidget& window = *app.results_window;
    auto* model = new ResultsModel(&window);
    auto* sorted = new QSortFilterProxyModel(&window);
    sorted->setSourceModel(model);
    // Sorting by the display role would compare the rounded texts; UserRole gives the numbers
    // behind them.
    sorted->setSortRole(Qt::UserRole);
    auto* view = new QTableView(&window);
    view->setObjectName("results_view");
    view->setModel(sorted);
    view->setSortingEnabled(true);
    view->sortByColumn(-1, Qt::AscendingOrder);  // fitting order until a header is clicked
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->verticalHeader()->hide();
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);

    const ResultsWindow parts{model, sorted, view};
    preview_wells(app, *view, parts);
    auto* copy = new QShortcut(QKeySequence::Copy, view);
    // Lets the shortcut act only while the table or a child of it has the focus.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(copy, &QShortcut::activated, view,
                     [&app] { QApplication::clipboard()->setText(selected_results_text(app)); });
    // The callback fills the model after each later change; the call below it fills the table for
    // the analysis as it stands now.
    app.on_analysis_changed.push_back([&app, model] { model->show(app.program.state()); });
    model->show(app.program.state());
}

void show_results(App& app) {
    show_in_front(*app.results_window);
}

QString selected_results_text(const App& app) {
    const ResultsWindow parts = parts_of(app);
    // The selection comes in no promised order, hence the sort by shown row before the rows are
    // mapped to the model. With nothing selected the text is the header line alone.
    QModelIndexList rows = parts.view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text = results_header().join('\t') + '\n';
    for (const QModelIndex& shown : rows) {
        const QModelIndex index = parts.sorted->mapToSource(shown);
        QStringList cells;
        for (int c = 0; c < parts.model->columnCount({}); ++c)
            cells << parts.model->index(index.row(), c).data(kFullTextRole).toString();
        text += cells.join('\t') + '\n';
    }
    return text;
}

}  // namespace tavrell
