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

// Column `column` of the sheet, every row: one column's cells at a time, so that reading a sheet
// never holds a copy of all its cells beside it.
std::vector<CellValue> sheet_column(const Sheet& sheet, std::size_t column) {
    std::vector<CellValue> cells;
    cells.reserve(sheet.rows());
    for (std::size_t r = 0; r < sheet.rows(); ++r)
        cells.push_back(sheet.cell(r, column));
    return cells;
}

// "Cycle" heads the cycle column and a padded " Cycle " no column; "Time" would be a well.
void refuse_time_headings(const Sheet& sheet) {
    for (std::size_t c = 1; c < sheet.columns(); ++c) {
        const CellValue& heading = sheet.cell(0, c);
        if (is_text(heading) && trimmed(text_of(heading)) == kTimeKey)
            refuse_reserved_key(kTimeKey, "The heading of column " + column_letters(c));
    }
}

// A cell holding the word in column B or further right, in any row.
bool holds_word(const Sheet& sheet, const char* word) {
    for (std::size_t c = 1; c < sheet.columns(); ++c)
        for (std::size_t r = 0; r < sheet.rows(); ++r)
            if (cell_equals(sheet.cell(r, c), word))
                return true;
    return false;
}

// The CFX reader's own test: a "Cycle" cell in column B or further right, in any row. Only the
// first sheet is decoded.
bool has_cfx_cycle_cell(Workbook& book) {
    return book.sheet_count() > 0 && holds_word(book.sheet(0), kCycleKey);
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

void tell_plate(ExportTraces& traces) {
    std::vector<std::string> keys;
    for (const auto& entry : traces.wells)
        keys.push_back(entry.first);
    traces.plate = plate_holding(keys);
}

}  // namespace

ExportTraces cfx_traces(const std::vector<std::vector<CellValue>>& columns) {
    ExportTraces traces;
    traces.layout = "cfx";
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].empty())
            add_cfx_column(traces, columns[i], i);
    tell_plate(traces);
    return traces;
}

ExportTraces read_cfx(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    if (workbook.sheet_count() == 0)
        throw Failure("The workbook holds no sheet.");
    const Sheet sheet = workbook.sheet(0);
    const bool has_rows = sheet.rows() > 0;
    if (has_rows)
        refuse_time_headings(sheet);
    if (!holds_word(sheet, kCycleKey))
        throw Failure(
            "The sheet does not contain the desired headings (e.g. Cycle in the B1 field)");
    ExportTraces traces;
    traces.layout = "cfx";
    for (std::size_t c = 1; has_rows && c < sheet.columns(); ++c)
        refuse_off_plate_heading(sheet.cell(0, c), c);
    for (std::size_t c = 1; has_rows && c < sheet.columns(); ++c)
        add_cfx_column(traces, sheet_column(sheet, c), c - 1);
    tell_plate(traces);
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
