// The QuantStudio/StepOne export: the "Multicomponent Data" sheet, a row per well and cycle.
#include <algorithm>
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

// Both are counted from 0, as Sheet::cell takes them; messages add 1 to the row.
struct Position {
    std::size_t row = 0;
    std::size_t column = 0;
};

// The last cell holding the word, reading row by row and each row from left to right.
std::optional<Position> last_cell_with(const Sheet& sheet, const char* word) {
    std::optional<Position> found;
    for (std::size_t r = 0; r < sheet.rows(); ++r)
        for (std::size_t c = 0; c < sheet.columns(); ++c)
            if (cell_equals(sheet.cell(r, c), word))
                found = Position{r, c};
    return found;
}

// Where the readings stand in the sheet. The well names have no field of their own: they are in
// the column left of cycle_column, which must therefore be at least 1. The first three fields are
// filled by position in quantstudio_layout, so their order matters.
struct QuantStudioLayout {
    std::size_t heading_row = 0;
    std::size_t fam_column = 0;
    std::size_t cycle_column = 0;
    // A QuantStudio export lists every well of its plate once per cycle: one group of
    // rows_per_group rows (the plate's wells) per cycle.
    PlateFormat plate = kPlate96;
    std::size_t rows_per_group = 0;
    std::size_t groups = 0;
};

// The plate that the run's key/value block above the heading names in its "Block Type" row
// ("* Block Type" | "384-Well Block", or "* Block Type = 96-Well Block" in one cell); nothing
// when the block names none.
std::optional<PlateFormat> block_type_plate(const Sheet& sheet, std::size_t heading_row) {
    // A "Block Type" row that names neither 384 nor 96 does not end the search; the rows below it
    // are still tried.
    for (std::size_t r = 0; r < heading_row; ++r) {
        const CellValue& name = sheet.cell(r, 0);
        if (!is_text(name))
            continue;
        std::string text = trimmed(text_of(name));
        if (text.starts_with('*'))
            text = trimmed(text.substr(1));
        if (!text.starts_with("Block Type"))
            continue;
        std::string value = text.substr(std::string("Block Type").size());
        // Two ways of writing are brought together here. "* Block Type = 96-Well Block" leaves "
        // 96-Well Block" after the sign. Without a sign value becomes empty, and the text of
        // column B is taken.
        value = trimmed(value).starts_with('=') ? trimmed(value).substr(1) : std::string();
        if (value.empty() && is_text(sheet.cell(r, 1)))
            value = text_of(sheet.cell(r, 1));
        if (value.find("384") != std::string::npos)
            return kPlate384;
        if (value.find("96") != std::string::npos)
            return kPlate96;
    }
    return std::nullopt;
}

// Without a block type, the plate is told from the first cycle group's wells: a 384-well
// export names wells beyond H12 before the first well comes round again.
PlateFormat plate_of_first_group(const Sheet& sheet, std::size_t first, std::size_t column) {
    // The first group can be no longer than a 384-well plate, and the sheet may end sooner.
    const std::size_t end = std::min(sheet.rows(), first + kPlate384.wells());
    std::string first_key;
    for (std::size_t r = first; r < end; ++r) {
        const CellValue& name = sheet.cell(r, column);
        if (!is_text(name))
            break;  // refused when the group is read
        std::string key = trimmed(text_of(name));
        // Meeting the first well again means that the second cycle has begun and the first group
        // is over. If no well beyond the smaller plate was seen by then, the plate has 96 wells.
        if (r == first)
            first_key = key;
        else if (key == first_key)
            break;
        if (plate_holding({key}) == kPlate384)
            return kPlate384;
    }
    return kPlate96;
}

// Finds the heading cells first, then the plate, then the number of cycles, each step resting on
// the one before. The last "FAM" cell is taken, so the word may also stand in the block above the
// heading. Its row is the heading row and its column holds the readings.
QuantStudioLayout quantstudio_layout(const Sheet& sheet) {
    auto fam = last_cell_with(sheet, "FAM");
    if (!fam)
        throw Failure(
            "FAM position not found!\nPlease ensure that the data originates from FAM channel "
            "and FAM label is above the results column");
    auto cycle = last_cell_with(sheet, kCycleKey);
    if (!cycle)
        throw Failure("The Multicomponent Data sheet has no column headed \"Cycle\".");
    // Must come before the plate is told, because the well column is found by subtracting 1 from
    // this unsigned column.
    if (cycle->column == 0)
        throw Failure(
            "The Multicomponent Data sheet has no well-name column: the \"Cycle\" column is the "
            "first column.");
    QuantStudioLayout layout{fam->row, fam->column, cycle->column};
    // value_or has its argument worked out even when the block names a plate, so the first group
    // is scanned either way. The block's word wins.
    layout.plate = block_type_plate(sheet, fam->row)
                       .value_or(plate_of_first_group(sheet, fam->row + 1, cycle->column - 1));
    layout.rows_per_group = static_cast<std::size_t>(layout.plate.wells());
    // FAM was found in row fam->row, so the sheet has at least one row more than that and the
    // subtraction cannot wrap.
    std::size_t below = sheet.rows() - fam->row - 1;
    if (below < layout.rows_per_group)
        throw Failure("The Multicomponent Data sheet holds fewer than " +
                      std::to_string(layout.rows_per_group) +
                      " rows below its heading row, so not even one cycle of the plate.");
    // Rows left after the last whole group are not read. With 96 wells and 3,842 rows below the
    // heading there are 40 groups, and 2 rows remain. The check above ensures at least one group.
    layout.groups = below / layout.rows_per_group;
    return layout;
}

// The cycle numbers share one map with the wells while the sheet is read, under kCycleKey, so a
// well may not bear a reserved name.
std::string quantstudio_well(const Sheet& sheet, std::size_t row, std::size_t column) {
    const CellValue& name = sheet.cell(row, column);
    if (!is_text(name))
        throw Failure("The well name in cell " + cell_name(row, column) +
                      " of the Multicomponent Data sheet is a number, not a well key.");
    std::string key = trimmed(text_of(name));
    refuse_reserved_key(key,
                        "Cell " + cell_name(row, column) + " of the Multicomponent Data sheet");
    return key;
}

// A well of the first cycle group: a well key must lie on the export's plate.
std::string plate_well(const Sheet& sheet, std::size_t row, const QuantStudioLayout& l) {
    std::string key = quantstudio_well(sheet, row, l.cycle_column - 1);
    // Only names that have the form of a well key are held against the plate. A name of another
    // form is kept as it stands.
    if (has_well_key_form(key) && !l.plate.contains(key))
        throw Failure("Cell " + cell_name(row, l.cycle_column - 1) +
                      " of the Multicomponent Data sheet names well '" + excerpt(key) +
                      "', which is not on " + plate_with_range(l.plate) + ".");
    return key;
}

// Text and numbers that are not finite are refused apart, so that the message can show what the
// cell holds. The row comes in counted from 0 and is told from 1.
double quantstudio_number(const CellValue& v, const std::string& what, std::size_t row) {
    const std::string place =
        "The " + what + " in row " + std::to_string(row + 1) + " of the Multicomponent Data sheet";
    if (is_text(v))
        throw Failure(place + " is not a number: '" + excerpt(text_of(v)) + "'.");
    double number = std::get<double>(v);
    if (!std::isfinite(number))
        throw Failure(place + " is not a finite number (" + shortest_text(number) + ").");
    return number;
}

// Adds one cycle to raw: one cycle number, then one reading for each well of the group that has
// data. The caller must have made an entry for each well of the first group, since no new well is
// accepted here.
void read_quantstudio_group(const Sheet& sheet, const QuantStudioLayout& l, std::size_t first,
                            OrderedMap<std::vector<double>>& raw) {
    // The number is taken from the group's first row and stands for the whole group.
    raw[kCycleKey].push_back(
        quantstudio_number(sheet.cell(first, l.cycle_column), "value of the Cycle column", first));
    std::set<std::string> in_group;
    for (std::size_t r = first; r < first + l.rows_per_group; ++r) {
        std::string key = quantstudio_well(sheet, r, l.cycle_column - 1);
        // A well named twice in one cycle would get two readings for one point of the time
        // axis.
        if (!in_group.insert(key).second)
            throw Failure("The well " + excerpt(key) + " occurs twice in the cycle of rows " +
                          std::to_string(first + 1) + " to " +
                          std::to_string(first + l.rows_per_group) +
                          " of the Multicomponent Data sheet (again in row " +
                          std::to_string(r + 1) + ").");
        const CellValue& reading = sheet.cell(r, l.fam_column);
        if (cell_equals(reading, "")) {
            // One cell without data drops the well with the readings it already had, so that no
            // trace is shorter than the cycles. If the well has a blank in cycle 5 and a number in
            // cycle 6, the lookup below finds no entry and the file is refused.
            raw.erase(key);  // the well holds no data
            continue;
        }
        auto trace = raw.find(key);
        // This also catches a name that first turns up in a later group, as only the first group's
        // wells have entries.
        if (trace == raw.end())
            throw Failure("Data available to non-existing well: '" + excerpt(key) + "'");
        trace.value().push_back(quantstudio_number(reading, "reading of well " + excerpt(key), r));
    }
}

}  // namespace

// Reads the sheet in two passes over its first group: one makes the wells, the other, along with
// the later groups, fills them.
ExportTraces read_quantstudio(const std::string& file_path) {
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
    // Fixes the set of wells and their order before any reading is stored. A name that occurs
    // twice makes one entry here and is refused when the group is read.
    for (std::size_t r = first; r < first + layout.rows_per_group; ++r)
        result[plate_well(sheet, r, layout)] = {};
    result[kCycleKey] = {};
    for (std::size_t g = 0; g < layout.groups; ++g)
        read_quantstudio_group(sheet, layout, first + g * layout.rows_per_group, result);
    ExportTraces traces;
    traces.layout = "quantstudio";
    traces.plate = layout.plate;
    traces.cycles = {std::move(result[kCycleKey])};
    // The cycle entry must leave the map before the rest is handed over as wells, or "Cycle" would
    // appear as a well.
    result.erase(kCycleKey);
    traces.wells = std::move(result);
    // Taken after the cycle entry is gone, so it counts wells alone. In this layout all of them
    // come before the cycles.
    traces.wells_before_cycles = traces.wells.size();
    traces.sources = {file_path};
    return traces;
}

// The overload without arguments describes the layout for the table of layouts; the one that takes
// a sheet locates the data in it.
InstrumentLayout quantstudio_layout() {
    InstrumentLayout l;
    l.name = "quantstudio";
    l.title = "QuantStudio/StepOne";
    l.export_name = "a QuantStudio/StepOne export";
    l.menu_text = "Open exported &QuantStudio/StepOne";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "quantstudio (QuantStudio/StepOne)";
    // Asks for the same sheet name as read_quantstudio, so a workbook recognised here is not
    // refused there for lacking the sheet. Both must change together.
    l.shows_in = [](Workbook& book) { return book.sheet_index("Multicomponent Data").has_value(); };
    l.sign = "a \"Multicomponent Data\" sheet (QuantStudio/StepOne)";
    l.absent = "no \"Multicomponent Data\" sheet";
    l.read_export = read_quantstudio;
    l.timing = TimingKind::Segments;
    l.continues = false;
    return l;
}

}  // namespace tavrell
