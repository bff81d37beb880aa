// The AriaMx export: a sheet headed "Amplification Plots", one block of readings per well.
#include <cmath>
#include <set>

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/entries.hpp"
#include "engine/readers/readers.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

// Told from each sheet's first cell alone: no other sheet is decoded.
std::optional<std::size_t> last_sheet_starting_with(Workbook& workbook, const char* word) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
        if (cell_equals(workbook.first_cell(i), word))
            found = i;
    return found;
}

// The number of cycles, from column B of the sheet's last row.
std::size_t aria_cycle_count(const Sheet& sheet) {
    const CellValue& last = sheet.cell(sheet.rows() - 1, 1);
    double c = is_text(last) ? 0.0 : std::get<double>(last);
    if (c < 1 || c != std::floor(c) || c > static_cast<double>(sheet.rows()))
        throw Failure("The AriaMx sheet does not end with the number of cycles: cell " +
                      cell_name(sheet.rows() - 1, 1) + " does not hold a whole number of cycles.");
    auto cycles = static_cast<std::size_t>(c);
    if (sheet.rows() < cycles + 3)
        throw Failure("The AriaMx sheet is too short for " + std::to_string(cycles) +
                      " cycles: it holds no whole well block.");
    return cycles;
}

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
    std::string key = text.substr(0, text.find(','));
    refuse_reserved_key(key, "Cell " + cell_name(row, 0) + " of the AriaMx sheet");
    return key;
}

struct AriaBlock {
    std::string key;
    std::size_t start = 0;  // the row of the well's name
};

// The sheet's well blocks, each key checked before any reading is: a well occurs once.
std::vector<AriaBlock> aria_blocks(const Sheet& sheet, std::size_t cycles) {
    std::vector<AriaBlock> blocks;
    std::set<std::string> seen;
    std::size_t count = (sheet.rows() - 1) / (cycles + 2);
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t start = 2 + k * (cycles + 2);
        std::string key = aria_well_key(sheet, start);
        // A second block would replace the first one's readings without a word.
        if (!seen.insert(key).second)
            throw Failure("The AriaMx sheet holds a second block for well " + excerpt(key) +
                          ", starting in row " + std::to_string(start + 1) +
                          ": a well occurs once in an export.");
        blocks.push_back({std::move(key), start});
    }
    return blocks;
}

std::vector<double> aria_cycle_numbers(const std::vector<CellValue>& values) {
    return reading_numbers(values, 0, [](std::size_t i) {
        return "cycle number in row " + std::to_string(i + 4) + " of the Cycle column (column B)";
    });
}

std::vector<double> aria_readings(const std::vector<CellValue>& values, const std::string& well) {
    return reading_numbers(values, 0, [&](std::size_t i) {
        return "reading of well " + excerpt(well) + " in row " + std::to_string(i + 2) +
               " of its block";
    });
}

ExportTraces aria_export() {
    ExportTraces traces;
    traces.layout = "ariamx";
    traces.plate = kPlate96;  // AriaMx exports are of 96-well plates
    return traces;
}

// Told from each sheet's first cell alone: no sheet is decoded.
bool has_ariamx_sheet(Workbook& book) {
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        if (cell_equals(book.first_cell(i), "Amplification Plots"))
            return true;
    return false;
}

}  // namespace

ExportTraces ariamx_traces(const OrderedMap<std::vector<CellValue>>& blocks) {
    ExportTraces traces = aria_export();
    for (const auto& [key, values] : blocks) {
        if (key == kCycleKey) {
            if (traces.cycles.empty())
                traces.wells_before_cycles = traces.wells.size();
            traces.cycles.push_back(aria_cycle_numbers(values));
            continue;
        }
        traces.wells[key] = aria_readings(values, key);
    }
    return traces;
}

// The blocks become numbers one at a time, so that no copy of the sheet's cells is held.
ExportTraces read_ariamx(const std::string& file_path) {
    Workbook workbook = Workbook::open(file_path);
    auto index = last_sheet_starting_with(workbook, "Amplification Plots");
    if (!index)
        throw Failure(
            "The file does not contain the desired sheet ('Amplification Plots' in the A1 field)");
    const Sheet sheet = workbook.sheet(*index);
    std::size_t cycles = aria_cycle_count(sheet);
    std::vector<AriaBlock> blocks = aria_blocks(sheet, cycles);
    ExportTraces traces = aria_export();
    traces.cycles.push_back(aria_cycle_numbers(column_part(sheet, 1, 3, cycles)));
    for (const auto& block : blocks)
        traces.wells[block.key] = aria_readings(column_part(sheet, 2, block.start + 1, cycles),
                                                block.key);
    traces.sources = {file_path};
    return traces;
}

InstrumentLayout ariamx_layout() {
    InstrumentLayout l;
    l.name = "ariamx";
    l.title = "AriaMx";
    l.export_name = "an AriaMx export";
    l.menu_text = "Open exported &AriaMx";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "ariamx";
    l.shows_in = has_ariamx_sheet;
    l.sign = "a sheet with \"Amplification Plots\" in A1 (AriaMx)";
    l.absent = "no sheet with \"Amplification Plots\" in A1";
    l.read_export = read_ariamx;
    l.timing = TimingKind::CycleLength;
    l.continues = true;
    return l;
}

}  // namespace tavrell
