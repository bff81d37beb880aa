// The CFX export: one sheet, a column per well, the cycle numbers in the column headed "Cycle".

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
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

}  // namespace

void FitterProgram::filereader_CFX(const std::string& file_path) {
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
    imported_data_CFX = std::move(columns);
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
    l.read = [](FitterProgram& p, const std::string& path) { p.filereader_CFX(path); };
    l.timing = TimingKind::CycleLength;
    l.process_cycle_length = [](FitterProgram& p, const std::string& s) { p.process_data_CFX(s); };
    l.continues = true;
    return l;
}

}  // namespace tavrell
