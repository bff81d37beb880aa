// Readers of the three instrument export layouts. Each builds its result aside and stores
// it only when the whole file was read, so a refused file leaves the analysis as it was.
#include <cmath>

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

// A QuantStudio export lists every well of the plate once per cycle.
constexpr auto kWellsPerCycle = static_cast<std::size_t>(kPlate96.wells());

// Callers test is_text first: std::get throws std::bad_variant_access when the cell holds a
// number.
const std::string& text_of(const CellValue& v) {
    return std::get<std::string>(v);
}

// A well named like a key the engine keeps for itself would be merged into the time axis or
// the cycle numbers; `where` names the cell that holds the name.
void refuse_reserved_key(const std::string& key, const std::string& where) {
    if (!is_reserved_key(key))
        return;
    const char* use = key == kTimeKey ? "the time axis" : "the cycle numbers";
    throw Failure(where + " names a well \"" + key + "\", a name the program keeps for " + use +
                  ": it cannot be a well key.");
}

// ---- CFX ------------------------------------------------------------------------------------

std::vector<std::vector<CellValue>> cfx_columns(const Sheet& sheet) {
    // Starts at column 1, so column A is left out and entry 0 of the result is column B. Row 0 is
    // kept, which puts each column's heading at its front.
    std::vector<std::vector<CellValue>> columns;
    for (std::size_t c = 1; c < sheet.columns(); ++c) {
        auto& column = columns.emplace_back();
        column.reserve(sheet.rows());
        for (std::size_t r = 0; r < sheet.rows(); ++r)
            column.push_back(sheet.cell(r, c));
        // "Cycle" heads the cycle column and a padded " Cycle " no column; "Time" would be a well.
        const CellValue& heading = sheet.cell(0, c);
        // Passes kTimeKey instead of the heading itself, because the reserved-key test gets the
        // text as it stands and would not see the padding that was trimmed here.
        if (is_text(heading) && trimmed(text_of(heading)) == kTimeKey)
            refuse_reserved_key(kTimeKey, "The heading of column " + column_letters(c));
    }
    return columns;
}

// Looks through every row, not just the headings, but column A cannot match because cfx_columns
// has already dropped it.
bool holds_word(const std::vector<std::vector<CellValue>>& columns, const char* word) {
    for (const auto& column : columns)
        for (const auto& v : column)
            if (cell_equals(v, word))
                return true;
    return false;
}

// ---- AriaMx ---------------------------------------------------------------------------------

// Told from each sheet's first cell alone: no other sheet is decoded.
std::optional<std::size_t> last_sheet_starting_with(Workbook& workbook, const char* word) {
    // A later match overwrites an earlier one, so the last matching sheet wins.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
        if (cell_equals(workbook.first_cell(i), word))
            found = i;
    return found;
}

// The number of cycles, from column B of the sheet's last row.
std::size_t aria_cycle_count(const Sheet& sheet) {
    // The sheet was chosen by the word in its first cell, so it has at least one row and the
    // subtraction cannot wrap.
    const CellValue& last = sheet.cell(sheet.rows() - 1, 1);
    // Text counts as 0 and so falls into the refusal below. A NaN fails the floor comparison and
    // an infinity exceeds the row count, so the cast to size_t gets only a whole number in range.
    double c = is_text(last) ? 0.0 : std::get<double>(last);
    if (c < 1 || c != std::floor(c) || c > static_cast<double>(sheet.rows()))
        throw Failure("The AriaMx sheet does not end with the number of cycles: cell " +
                      cell_name(sheet.rows() - 1, 1) + " does not hold a whole number of cycles.");
    auto cycles = static_cast<std::size_t>(c);
    // The smallest sheet has two rows on top, one row with the well name and one row per cycle: 40
    // cycles need 43 rows.
    if (sheet.rows() < cycles + 3)
        throw Failure("The AriaMx sheet is too short for " + std::to_string(cycles) +
                      " cycles: it holds no whole well block.");
    return cycles;
}

// Copies the cells unconverted, text included. The caller must keep first + count within the
// sheet's rows; aria_blocks does so through its row arithmetic.
std::vector<CellValue> column_part(const Sheet& sheet, std::size_t column, std::size_t first,
                                   std::size_t count) {
    std::vector<CellValue> values;
    for (std::size_t r = first; r < first + count; ++r)
        values.push_back(sheet.cell(r, column));
    return values;
}

// The well key of a block: its name up to the first comma, not trimmed.
std::string aria_well_key(const Sheet& sheet, std::size_t row) {
    const CellValue& name = sheet.cell(row, 0);
    if (!is_text(name))
        throw Failure("The AriaMx well block starting in row " + std::to_string(row + 1) +
                      " has a number instead of a well name in cell " + cell_name(row, 0) + ".");
    const std::string& text = text_of(name);
    // "A1, Sample" gives "A1"; without a comma find returns npos and substr takes the whole name.
    std::string key = text.substr(0, text.find(','));
    refuse_reserved_key(key, "Cell " + cell_name(row, 0) + " of the AriaMx sheet");
    return key;
}

OrderedMap<std::vector<CellValue>> aria_blocks(const Sheet& sheet) {
    std::size_t cycles = aria_cycle_count(sheet);
    OrderedMap<std::vector<CellValue>> buffer;
    // The cycle numbers come from column B of the first block alone, whose readings start at row
    // index 3; the other blocks are taken to share them.
    buffer[kCycleKey] = column_part(sheet, 1, 3, cycles);
    // Each block takes a name row, its readings and one separating row, which the last block may
    // lack. With 40 cycles and 85 rows, 84 / 42 gives 2 blocks, starting at indices 2 and 44, and
    // the last reading lies at index 84. Leftover rows that make no whole block are ignored.
    std::size_t blocks = (sheet.rows() - 1) / (cycles + 2);
    for (std::size_t k = 0; k < blocks; ++k) {
        std::size_t start = 2 + k * (cycles + 2);
        // A well name that occurs again replaces the earlier block's readings.
        buffer[aria_well_key(sheet, start)] = column_part(sheet, 2, start + 1, cycles);
    }
    return buffer;
}

// ---- QuantStudio ----------------------------------------------------------------------------

struct Position {
    std::size_t row = 0;
    std::size_t column = 0;
};

// The last cell holding the word, reading row by row and each row from left to right.
std::optional<Position> last_cell_with(const Sheet& sheet, const char* word) {
    // Goes on after a match, so a lower row wins over a higher one, and within a row the rightmost
    // cell wins.
    std::optional<Position> found;
    for (std::size_t r = 0; r < sheet.rows(); ++r)
        for (std::size_t c = 0; c < sheet.columns(); ++c)
            if (cell_equals(sheet.cell(r, c), word))
                found = Position{r, c};
    return found;
}

// Zero-based places in the sheet. The well names have no field of their own: they are read from
// the column just left of cycle_column. groups counts whole cycles of 96 rows.
struct QuantStudioLayout {
    std::size_t heading_row = 0;
    std::size_t fam_column = 0;
    std::size_t cycle_column = 0;
    std::size_t groups = 0;
};

QuantStudioLayout quantstudio_layout(const Sheet& sheet) {
    auto fam = last_cell_with(sheet, "FAM");
    if (!fam)
        throw Failure(
            "FAM position not found!\nPlease ensure that the data originates from FAM channel "
            "and FAM label is above the results column");
    auto cycle = last_cell_with(sheet, kCycleKey);
    if (!cycle)
        throw Failure("The Multicomponent Data sheet has no column headed \"Cycle\".");
    // The well names are read at cycle->column - 1, which would wrap around for column 0.
    if (cycle->column == 0)
        throw Failure(
            "The Multicomponent Data sheet has no well-name column: the \"Cycle\" column is the "
            "first column.");
    // Counted from the row of the FAM label, which is taken as the heading row. Division by 96
    // then drops an incomplete last cycle: 200 rows give 2 groups and leave 8 rows unread.
    std::size_t below = sheet.rows() - fam->row - 1;
    if (below < kWellsPerCycle)
        throw Failure("The Multicomponent Data sheet holds fewer than " +
                      std::to_string(kWellsPerCycle) +
                      " rows below its heading row, so not even one cycle of the plate.");
    return {fam->row, fam->column, cycle->column, below / kWellsPerCycle};
}

std::string quantstudio_well(const Sheet& sheet, std::size_t row, std::size_t column) {
    const CellValue& name = sheet.cell(row, column);
    if (!is_text(name))
        throw Failure("The well name in cell " + cell_name(row, column) +
                      " of the Multicomponent Data sheet is a number, not a well key.");
    // The first pass over the wells and the later group reads both get their keys here, so padding
    // cannot make one well look like two.
    std::string key = trimmed(text_of(name));
    refuse_reserved_key(key,
                        "Cell " + cell_name(row, column) + " of the Multicomponent Data sheet");
    return key;
}

double quantstudio_number(const CellValue& v, const std::string& what, std::size_t row) {
    const std::string place =
        "The " + what + " in row " + std::to_string(row + 1) + " of the Multicomponent Data sheet";
    if (is_text(v))
        throw Failure(place + " is not a number: '" + excerpt(text_of(v)) + "'.");
    // Infinities and NaN are refused as well, so only finite values enter the traces.
    double number = std::get<double>(v);
    if (!std::isfinite(number))
        throw Failure(place + " is not a finite number (" + shortest_text(number) + ").");
    return number;
}

// Adds one cycle to the map being built: one cycle number, taken from the group's first row, and a
// reading for each well that is still in the map.
void read_quantstudio_group(const Sheet& sheet, const QuantStudioLayout& l, std::size_t first,
                            OrderedMap<std::vector<double>>& raw) {
    raw[kCycleKey].push_back(
        quantstudio_number(sheet.cell(first, l.cycle_column), "value of the Cycle column", first));
    for (std::size_t r = first; r < first + kWellsPerCycle; ++r) {
        std::string key = quantstudio_well(sheet, r, l.cycle_column - 1);
        const CellValue& reading = sheet.cell(r, l.fam_column);
        if (cell_equals(reading, "")) {
            // Drops the whole trace, earlier cycles included. A number for the same well in a
            // later cycle then finds no entry and refuses the file.
            raw.erase(key);  // the well holds no data
            continue;
        }
        // Looks the key up with find, not operator[], so that an unknown well is refused instead
        // of being added with a trace that starts late.
        auto trace = raw.find(key);
        if (trace == raw.end())
            throw Failure("Data available to non-existing well: '" + excerpt(key) + "'");
        trace.value().push_back(quantstudio_number(reading, "reading of well " + excerpt(key), r));
    }
}

}  // namespace

// Takes the first sheet only and keeps its cells as they are, text and numbers mixed.
void FitterProgram::filereader_CFX(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    if (workbook.sheet_count() == 0)
        throw Failure("The workbook holds no sheet.");
    auto columns = cfx_columns(workbook.sheet(0));
    if (!holds_word(columns, kCycleKey))
        throw Failure(
            "The sheet does not contain the desired headings (e.g. Cycle in the B1 field)");
    imported_data_CFX = std::move(columns);
}

// Decodes just the sheet that was picked by its first cell. Readings are stored unconverted, so
// text may stand among them.
void FitterProgram::filereader_AriaMx(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    auto index = last_sheet_starting_with(workbook, "Amplification Plots");
    if (!index)
        throw Failure(
            "The file does not contain the desired sheet ('Amplification Plots' in the A1 field)");
    imported_data_AriaMx = aria_blocks(workbook.sheet(*index));
}

// Unlike the other two readers, stores plain doubles: each cell used is checked as it is read.
void FitterProgram::filereader_QuantStudio(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    auto index = workbook.sheet_index("Multicomponent Data");
    if (!index)
        throw Failure(
            "Missing data: this file does not contain the desired Multicomponent Data sheet\n"
            "Please reexport your QuantStudio measurement file ticking Multicomponent Data also!");
    const Sheet& sheet = workbook.sheet(*index);
    QuantStudioLayout layout = quantstudio_layout(sheet);

    OrderedMap<std::vector<double>> result;
    std::size_t first = layout.heading_row + 1;
    // The first 96 rows fix the set of wells before any reading is stored, since
    // read_quantstudio_group accepts only wells already in the map.
    for (std::size_t r = first; r < first + kWellsPerCycle; ++r)
        result[quantstudio_well(sheet, r, layout.cycle_column - 1)] = {};
    result[kCycleKey] = {};
    // With the heading at row index 7, first is 8 and the third group starts at 8 + 2 * 96 = 200.
    // The layout's group count keeps the last group inside the sheet.
    for (std::size_t g = 0; g < layout.groups; ++g)
        read_quantstudio_group(sheet, layout, first + g * kWellsPerCycle, result);
    raw = std::move(result);
}

}  // namespace tavrell
