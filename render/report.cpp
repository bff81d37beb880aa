// The Excel report: the amounts per well, every well's fit parameters with their standard
// errors and failure reasons, and the two chart images.
#include "render/report.hpp"

#include <QByteArray>
#include <cmath>
#include <memory>
#include <vector>

#include <unistd.h>
#include <xlsxwriter.h>

#include "engine/core_program.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "engine/safe_save.hpp"
#include "render/chart_render.hpp"
#include "render/png_image.hpp"

namespace tavrell {

namespace {

using Run = TextRun;
using Runs = TextRuns;

// Header of "All_parameters", columns A to N.
const std::vector<Runs>& parameter_header() {
    static const std::vector<Runs> header = {
        {},
        {{"A"}, {"1", true}},
        {{"A"}, {"1", true}, {" se"}},
        {{"k"}, {"1", true}},
        {{"k"}, {"1", true}, {" se"}},
        {{"A"}, {"2", true}},
        {{"A"}, {"2", true}, {" se"}},
        {{"k"}, {"2", true}},
        {{"k"}, {"2", true}, {" se"}},
        {{"y"}, {"0", true}},
        {{"y"}, {"0", true}, {" se"}},
        {{"Chi-square"}},
        {},
        {{"Failure"}},
    };
    return header;
}

constexpr lxw_col_t kFailureColumn = 13;  // N
constexpr lxw_col_t kWarningColumn = 12;  // M
const char* const kMinimizationFailed = "the least-squares minimization failed";

SaveFailure write_failure(lxw_error error) {
    return SaveFailure(
        SaveFailure::Kind::Other,
        std::string("The Excel report could not be written: ") + lxw_strerror(error));
}

// Where the writer keeps the parts of a workbook until it zips them: a folder in memory when
// the system has one, which saves creating and removing a dozen files on disk per report;
// otherwise the writer's default, the system's temporary folder.
char* parts_folder() {
    static char shm[] = "/dev/shm";
    static const bool usable = access(shm, W_OK | X_OK) == 0;
    return usable ? shm : nullptr;
}

lxw_workbook* new_workbook(const std::string& path, char* parts) {
    lxw_workbook_options options{};
    options.tmpdir = parts;
    return workbook_new_opt(path.c_str(), &options);
}

// A workbook being filled; closing it writes the file.
class ReportBook {
  public:
    // parts: the folder for the writer's parts, null for its default.
    ReportBook(const std::string& path, char* parts) : book_(new_workbook(path, parts)) {
        if (!book_)
            throw write_failure(LXW_ERROR_MEMORY_MALLOC_FAILED);
        subscript_ = workbook_add_format(book_);
        format_set_font_script(subscript_, LXW_FONT_SUBSCRIPT);
    }
    ~ReportBook() {
        if (book_)
            workbook_close(book_);
    }
    ReportBook(const ReportBook&) = delete;
    ReportBook& operator=(const ReportBook&) = delete;

    lxw_worksheet* add_sheet(const char* name) {
        lxw_worksheet* sheet = workbook_add_worksheet(book_, name);
        if (!sheet)
            throw write_failure(LXW_ERROR_MEMORY_MALLOC_FAILED);
        return sheet;
    }

    // A value cell from its text: the decimal form of a finite number becomes a number cell,
    // any other text stays text. An empty text leaves the cell empty.
    void value(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text) {
        if (text.empty())
            return;
        auto number = read_number(text);
        if (number && std::isfinite(*number))
            check(worksheet_write_number(sheet, row, col, *number, nullptr));
        else
            check(worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
    }

    // A text cell of runs: one run as plain text, several as a rich text.
    void runs(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Runs& runs) {
        if (runs.empty())
            return;
        if (runs.size() == 1) {
            check(worksheet_write_string(sheet, row, col, runs[0].text, nullptr));
            return;
        }
        std::vector<lxw_rich_string_tuple> tuples;
        for (const Run& r : runs)
            tuples.push_back({r.sub ? subscript_ : nullptr, const_cast<char*>(r.text)});
        std::vector<lxw_rich_string_tuple*> list;
        for (auto& t : tuples)
            list.push_back(&t);
        list.push_back(nullptr);
        check(worksheet_write_rich_string(sheet, row, col, list.data(), nullptr));
    }

    // A PNG at a cell, at its natural size; the caller keeps the bytes until the workbook is
    // closed.
    void image(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const QByteArray& bytes) {
        check(worksheet_insert_image_buffer(sheet, row, col,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<size_t>(bytes.size())));
    }

    void close() {
        lxw_error error = workbook_close(book_);
        book_ = nullptr;
        if (error != LXW_NO_ERROR)
            throw write_failure(error);
    }

  private:
    static void check(lxw_error error) {
        if (error != LXW_NO_ERROR)
            throw write_failure(error);
    }

    lxw_workbook* book_;
    lxw_format* subscript_ = nullptr;
};

std::string result_cell_text(const ResultValue& result) {
    return result.is_mark() ? std::string(kFailureMark) : number_text(result.amount());
}

void write_results(ReportBook& book, lxw_worksheet* sheet, const AnalysisState& state) {
    lxw_row_t row = 0;
    for (const auto& [key, result] : state.result) {
        book.value(sheet, row, 0, key);
        book.value(sheet, row, 1, result_cell_text(result));
        book.value(sheet, row, 2, "pmol");
        book.value(sheet, row, 3, result_remark(state, key, result));
        ++row;
    }
}

void write_parameter_rows(ReportBook& book, lxw_worksheet* sheet, const AnalysisState& state) {
    lxw_row_t row = 1;
    for (const auto& [key, fit] : state.double_fitted) {
        book.value(sheet, row, 0, key);
        for (int p = 0; p < 5; ++p) {
            lxw_col_t col = static_cast<lxw_col_t>(1 + 2 * p);
            book.value(sheet, row, col, shortest_text(fit.params[p]));
            book.value(sheet, row, col + 1, shortest_text(fit.standard_error(p)));
        }
        book.value(sheet, row, 11, shortest_text(fit.chi_square));
        if (contains(state.runtwarn, key))
            book.value(sheet, row, kWarningColumn, kMinimizationFailed);
        if (const Runs* reason = failure_reason_runs(state, key))
            book.runs(sheet, row, kFailureColumn, *reason);
        ++row;
    }
}

}  // namespace

ReportImages report_images(const FitterProgram& program, int png_level) {
    Figure calibration(1);
    program.draw_calib(calibration.panels[0]);
    Figure curves(1);
    for (const auto& entry : program.double_fitted)
        program.draw_curve(curves.panels[0], entry.first);
    return {png_bytes(render_panel_image(calibration.panels[0]), png_level),
            png_bytes(render_panel_image(curves.panels[0]), png_level)};
}

void write_report(const FitterProgram& program, const ReportImages& images,
                  const std::string& file_name) {
    auto fill = [&](ReportBook& book) {
        lxw_worksheet* results = book.add_sheet("Results");
        write_results(book, results, program);
        book.image(results, 1, 5, images.calibration);  // F2

        lxw_worksheet* parameters = book.add_sheet("All_parameters");
        worksheet_freeze_panes(parameters, 1, 0);
        const auto& header = parameter_header();
        for (size_t col = 0; col < header.size(); ++col)
            book.runs(parameters, 0, static_cast<lxw_col_t>(col), header[col]);
        book.image(parameters, 3, 18, images.curves);  // S4
        write_parameter_rows(book, parameters, program);
        book.close();
    };
    save_via_temporary(file_name, [&](const std::string& temp_path) {
        try {
            ReportBook book(temp_path, parts_folder());
            fill(book);
        } catch (const SaveFailure&) {
            if (!parts_folder())
                throw;
            // The folder in memory may be full: once more with the parts on disk.
            ReportBook book(temp_path, nullptr);
            fill(book);
        }
    });
}

void FitterProgram::export_to_Excel(const std::string& file_name) const {
    write_report(*this, report_images(*this), file_name);
}

}  // namespace tavrell
