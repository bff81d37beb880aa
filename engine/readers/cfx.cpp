// The CFX export: one sheet, a column per well, the cycle numbers in the column headed "Cycle".

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/entries.hpp"
#include "engine/readers/readers.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

// A CFX export's plate is told from its well headings (up to H12 or up to P24), so a heading
// of a well on neither plate ("Q1", "A25") is refused. Other headings are taken as they are.
void refuse_off_plate_heading(const CellValue& heading, std::size_t column) {
    if (!is_text(heading))
        return;  // a number heads no column: refused, naming it, when the columns are processed
    const std::string key = trimmed(text_of(heading));
    if (!has_well_key_form(key) || kPlate384.contains(key))
        return;
    throw Failure("The heading of column " + column_letters(column) + " names well '" +
                  excerpt(key) + "', which is on no 96- or 384-well plate (A1 to P24).");
}

std::vector<std::vector<CellValue>> cfx_columns(const Sheet& sheet) {
    std::vector<std::vector<CellValue>> columns;
    for (std::size_t c = 1; c < sheet.columns(); ++c) {
        auto& column = columns.emplace_back();
        column.reserve(sheet.rows());
        for (std::size_t r = 0; r < sheet.rows(); ++r)
            column.push_back(sheet.cell(r, c));
        // "Cycle" heads the cycle column and a padded " Cycle " no column; "Time" would be a well.
        const CellValue& heading = sheet.cell(0, c);
        if (is_text(heading) && trimmed(text_of(heading)) == kTimeKey)
            refuse_reserved_key(kTimeKey, "The heading of column " + column_letters(c));
    }
    return columns;
}

bool holds_word(const std::vector<std::vector<CellValue>>& columns, const char* word) {
    for (const auto& column : columns)
        for (const auto& v : column)
            if (cell_equals(v, word))
                return true;
    return false;
}

// The CFX reader's own test: a "Cycle" cell in column B or further right, in any row. Only the
// first sheet is decoded.
bool has_cfx_cycle_cell(Workbook& book) {
    if (book.sheet_count() == 0)
        return false;
    const Sheet first = book.sheet(0);
    for (std::size_t r = 0; r < first.rows(); ++r)
        for (std::size_t c = 1; c < first.columns(); ++c)
            if (cell_equals(first.cell(r, c), kCycleKey))
                return true;
    return false;
}

bool is_blank(const std::vector<CellValue>& column) {
    for (const auto& v : column)
        if (!cell_equals(v, ""))
            return false;
    return true;
}

// A column of the sheet into the traces: the cycle column starts or continues the cycle
// numbers, a well's column its readings (a repeated key continues them). A padded " Cycle "
// heads no column, and a blank column is passed over.
void add_cfx_column(ExportTraces& traces, const std::vector<CellValue>& column,
                    std::size_t index) {
    std::string letter = column_letters(index + 1);  // the columns start at column B
    const CellValue& heading = column.front();
    if (!is_text(heading))
        throw Failure("The heading of column " + letter + " is the number " +
                      shortest_text(std::get<double>(heading)) + ", not a well key or \"Cycle\".");
    const auto& text = std::get<std::string>(heading);
    if (text == kCycleKey) {
        if (traces.cycles.empty())
            traces.wells_before_cycles = traces.wells.size();
        traces.cycles.push_back(reading_numbers(column, 1, [&](std::size_t i) {
            return "cycle number in row " + std::to_string(i + 1) +
                   " of the Cycle column (column " + letter + ")";
        }));
        return;
    }
    std::string key = trimmed(text);
    if (key == kCycleKey || is_blank(column))
        return;
    auto readings = reading_numbers(column, 1, [&](std::size_t i) {
        return "reading of well " + excerpt(key) + " in row " + std::to_string(i + 1);
    });
    auto& trace = traces.wells[key];
    trace.insert(trace.end(), readings.begin(), readings.end());
}

}  // namespace

ExportTraces cfx_traces(const std::vector<std::vector<CellValue>>& columns) {
    ExportTraces traces;
    traces.layout = "cfx";
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].empty())
            add_cfx_column(traces, columns[i], i);
    std::vector<std::string> keys;
    for (const auto& entry : traces.wells)
        keys.push_back(entry.first);
    traces.plate = plate_holding(keys);
    return traces;
}

ExportTraces read_cfx(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    if (workbook.sheet_count() == 0)
        throw Failure("The workbook holds no sheet.");
    auto columns = cfx_columns(workbook.sheet(0));
    if (!holds_word(columns, kCycleKey))
        throw Failure(
            "The sheet does not contain the desired headings (e.g. Cycle in the B1 field)");
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (!columns[c].empty())
            refuse_off_plate_heading(columns[c].front(), c + 1);
    ExportTraces traces = cfx_traces(columns);
    traces.sources = {file_path};
    return traces;
}

InstrumentLayout cfx_layout() {
    InstrumentLayout l;
    l.name = "cfx";
    l.title = "CFX";
    l.export_name = "a CFX export";
    l.menu_text = "Open exported &CFX";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "cfx";
    l.shows_in = has_cfx_cycle_cell;
    l.sign = "a \"Cycle\" cell in the first sheet (CFX)";
    l.absent = "no \"Cycle\" cell in the first sheet";
    l.told_last = true;
    l.read_export = read_cfx;
    l.timing = TimingKind::CycleLength;
    l.continues = true;
    return l;
}

}  // namespace tavrell
