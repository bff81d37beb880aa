// The Excel report: the amounts per well, every well's fit parameters with their standard
// errors and failure reasons, the two chart images, and the analysis behind the amounts (its
// sources, the calibration line and wells, the warnings, each amount's error and interval).
#include "render/report.hpp"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "engine/safe_save.hpp"
#include "render/chart_render.hpp"
#include "render/png_image.hpp"
#include "tavrell_version.hpp"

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
// the system has one with room for a report's parts, which saves creating and removing a dozen
// files on disk per report; otherwise the writer's default, the system's temporary folder. It
// is chosen before the report is written: a report that failed is not written once more,
// since most failures (a full disk at the target) would only come again.
const char* parts_folder() {
    static const char shm[] = "/dev/shm";
    struct statvfs room {};
    const bool roomy = access(shm, W_OK | X_OK) == 0 && statvfs(shm, &room) == 0 &&
                       std::uint64_t{room.f_bavail} * room.f_frsize >= (std::uint64_t{64} << 20);
    return roomy ? shm : nullptr;
}

lxw_workbook* new_workbook(const std::string& path, const char* parts) {
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(parts);  // only read
    return workbook_new_opt(path.c_str(), &options);
}

// A workbook being filled; closing it writes the file.
class ReportBook {
  public:
    explicit ReportBook(lxw_workbook* book) : book_(book) {
        if (!book_)
            throw write_failure(LXW_ERROR_MEMORY_MALLOC_FAILED);
        subscript_ = workbook_add_format(book_);
        format_set_font_script(subscript_, LXW_FONT_SUBSCRIPT);
        date_format_ = workbook_add_format(book_);
        format_set_num_format(date_format_, "yyyy-mm-dd hh:mm:ss");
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

    // A date and time cell, shown as 2026-12-18 19:05:42.
    void date(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, lxw_datetime when) {
        check(worksheet_write_datetime(sheet, row, col, &when, date_format_));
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
    lxw_format* date_format_ = nullptr;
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

// ---- The sheet "Analysis" ----------------------------------------------------------------

// The moment of writing in local time, as a date the spreadsheet shows and computes with.
lxw_datetime now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     static_cast<double>(local.tm_sec)};
}

// Writes the rows of a sheet one after another; gap() leaves a blank row.
class SheetRows {
  public:
    SheetRows(ReportBook& book, lxw_worksheet* sheet) : book_(book), sheet_(sheet) {}
    void add(const std::vector<std::string>& cells) {
        for (std::size_t col = 0; col < cells.size(); ++col)
            book_.value(sheet_, row_, static_cast<lxw_col_t>(col), cells[col]);
        ++row_;
    }
    void gap() { ++row_; }
    void add_date(const std::string& label, lxw_datetime when) {
        book_.value(sheet_, row_, 0, label);
        book_.date(sheet_, row_, 1, when);
        ++row_;
    }

  private:
    ReportBook& book_;
    lxw_worksheet* sheet_;
    lxw_row_t row_ = 0;
};

template <class V>
bool has_key(const OrderedMap<V>& map, const std::string& key) {
    return map.find(key) != map.end();
}

void write_sources(SheetRows& rows, const std::vector<ReportSource>& sources) {
    rows.add({"Program", std::string("Tavrell ") + kVersion});
    rows.add_date("Date", now());
    rows.gap();
    rows.add({"Source file", "Timing"});
    if (sources.empty())
        rows.add({"not recorded"});
    for (const ReportSource& source : sources)
        rows.add({source.file, source.timing});
}

void write_line(SheetRows& rows, const std::optional<LineStatistics>& line) {
    rows.add({"Calibration line"});
    if (!line) {
        rows.add({"none: no calculation has completed"});
        return;
    }
    rows.add({"slope", shortest_text(line->slope)});
    rows.add({"intercept", shortest_text(line->intercept)});
    rows.add({"R²", shortest_text(line->r_squared)});
    rows.add({"n", std::to_string(line->n)});
    rows.add({"s_y/x", shortest_text(line->residual_sd)});
}

// How the calculation used a calibration well, and why when it rejected it.
std::vector<std::string> calibration_well_row(const AnalysisState& s, const std::string& key,
                                              const Number& amount) {
    std::string use, reason;
    if (!s.is_calibration_ready) {
        // not calculated yet: no use to tell
    } else if (has_key(s.zero, key)) {
        use = "rejected";
        reason = failure_reason_text(s, key);
    } else if (has_key(s.calib_eff, key)) {
        use = "effective";
    } else if (has_key(s.outer, key)) {
        use = "excluded";
    }
    return {key, number_text(amount), use, reason};
}

void write_calibration_wells(SheetRows& rows, const AnalysisState& s) {
    rows.add({"Calibration well", "amount (pmol)", "use", "reason"});
    for (const auto& [key, amount] : s.calib_all)
        rows.add(calibration_well_row(s, key, amount));
}

void write_warnings(SheetRows& rows, const AnalysisState& s) {
    rows.add({"Warnings"});
    const std::vector<std::string> warnings = calibration_warnings(s);
    if (warnings.empty())
        rows.add({"none"});
    for (const std::string& warning : warnings)
        rows.add({warning});
}

std::vector<std::string> well_row(const AnalysisState& s, const std::optional<LineStatistics>& line,
                                  const std::string& key) {
    std::vector<std::string> row = {key, "", "", "", "", "", failure_reason_text(s, key)};
    const auto result = s.result.find(key);
    if (result == s.result.end())
        return row;
    row[1] = result_cell_text(result->second);
    row[5] = result_remark(s, key, result->second);
    if (!line)
        return row;
    if (const auto u = amount_uncertainty(s, *line, key)) {
        row[2] = shortest_text(u->se);
        row[3] = shortest_text(u->low);
        row[4] = shortest_text(u->high);
    } else if (!result->second.is_mark() && !has_key(s.calib_all, key)) {
        const std::string reason = missing_interval_reason(*line);
        row[5] = row[5].empty() ? reason : row[5] + "; " + reason;
    }
    return row;
}

// Every well with a result, in the order of the Results sheet, then fitted wells without one.
void write_wells(SheetRows& rows, const AnalysisState& s,
                 const std::optional<LineStatistics>& line) {
    rows.add({"Well", "amount (pmol)", "se (pmol)", "95 % low (pmol)", "95 % high (pmol)", "remark",
              "failure reason"});
    for (const auto& entry : s.result)
        rows.add(well_row(s, line, entry.first));
    for (const auto& entry : s.double_fitted)
        if (!has_key(s.result, entry.first))
            rows.add(well_row(s, line, entry.first));
}

void write_analysis(ReportBook& book, lxw_worksheet* sheet, const AnalysisState& s,
                    const std::vector<ReportSource>& sources) {
    SheetRows rows(book, sheet);
    const std::optional<LineStatistics> line = line_statistics(s);
    write_sources(rows, sources);
    rows.gap();
    write_line(rows, line);
    rows.gap();
    write_calibration_wells(rows, s);
    rows.gap();
    write_warnings(rows, s);
    rows.gap();
    write_wells(rows, s, line);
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
                  const std::string& file_name, const std::vector<ReportSource>& sources,
                  const ReportOpener& open) {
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

        write_analysis(book, book.add_sheet("Analysis"), program, sources);
        book.close();
    };
    save_via_temporary(file_name, [&](const std::string& temp_path) {
        const char* parts = parts_folder();
        ReportBook book(open ? open(temp_path, parts) : new_workbook(temp_path, parts));
        fill(book);
    });
}

std::string cycle_length_timing(const std::string& seconds) {
    return "cycle length " + seconds + " s";
}

std::string segments_timing(const std::vector<std::vector<std::string>>& segments) {
    std::string text = "segments ";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        text += (i ? ", " : "") + segments[i].front() + " s";
        if (segments[i].size() > 1)
            text += " × " + segments[i][1] + " cycles";
    }
    return text;
}

void export_report(const FitterProgram& program, const std::string& file_name,
                   const std::vector<ReportSource>& sources) {
    write_report(program, report_images(program), file_name, sources);
}

void FitterProgram::export_to_Excel(const std::string& file_name) const {
    export_report(*this, file_name, {});
}

}  // namespace tavrell
