// The import entries of the File menu and their pop-up windows: the CFX and AriaMx
// cycle-length windows and the QuantStudio/StepOne segment window.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/export_layout.hpp"

class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrell {

struct App;
class AnalysisSnapshot;  // ui/analysis_snapshot.hpp

// The three pop-ups and their bookkeeping; owned by App::imports. The pop-ups are
// application-modal and shown with show(), so the event loop keeps running while they are up.
struct ImportDialogs {
    // Cycle-length windows.
    QWidget* window_CFX = nullptr;
    QLineEdit* scan_freq_box = nullptr;
    QPushButton* yes_CFX = nullptr;
    QPushButton* no_CFX = nullptr;

    QWidget* window_AriaMx = nullptr;
    QLineEdit* scan_freq_box_Aria = nullptr;
    QPushButton* yes_AriaMx = nullptr;
    QPushButton* no_AriaMx = nullptr;

    // Segment window.
    QWidget* window_QS = nullptr;
    QWidget* scan_box_QS = nullptr;         // the first segment row, never removed
    QLineEdit* scan_freq_box_QS = nullptr;  // its interval field
    QPushButton* plus_button = nullptr;     // "+" of the first row
    QPushButton* submit_button = nullptr;
    std::vector<QWidget*> first_row_count;  // "x", count field, "cycle number" once given

    std::vector<QWidget*> Box_list;                   // segment rows in display order
    std::vector<std::vector<QLineEdit*>> Cycle_list;  // per row: interval field [, count field]
    std::vector<int> deleted_rows_index;  // window grid rows left empty by "-"; lives for the run

    // The analysis as it was before the QuantStudio/StepOne file was chosen, kept while the
    // segment window is open; closing the window without "Submit" puts it back.
    std::unique_ptr<AnalysisSnapshot> before_QS;

    // Exports given together (dropped on the window) that the more-files loop opens next, in
    // their order, before it asks for a file.
    std::deque<std::string> dropped_exports;

    ImportDialogs();
    ~ImportDialogs();
};

// Creates the pop-ups hidden, as secondary windows of the start window, in the order:
// segment window, CFX cycle-length window, AriaMx cycle-length window.
void build_import_windows(App& app);

// File menu entries.
void open_file_CFX(App& app);
void open_file_AriaMx(App& app);
void open_file_QuantStudio(App& app);

// Opens exports already chosen, all of one layout: the first is read and its pop-up shown;
// further CFX or AriaMx exports follow in the more-files loop ("Yes"). Several
// QuantStudio/StepOne exports are refused.
void open_exports(App& app, ExportLayout layout, const std::vector<std::string>& paths);
// The QuantStudio/StepOne import of a chosen file: read aside, then the analysis cleared and
// the segment window shown.
void read_QuantStudio_export(App& app, const std::string& path);

// Pop-up openers, called after a successful read.
void open_CFX_window(App& app);
void open_AriaMx_window(App& app);
void open_QS_window(App& app);

// "Yes" and "No" of the cycle-length windows.
void yes_button_CFX(App& app);
void no_button_CFX(App& app);
void yes_button_AriaMx(App& app);
void no_button_AriaMx(App& app);

// "+", "-" and "Submit" of the segment window. delete_row_QS takes the "-" button that was
// clicked and removes its segment row.
void add_more_rows_QS(App& app);
void delete_row_QS(App& app, QWidget* clicked);
void submit_calc(App& app);

}  // namespace tavrell
