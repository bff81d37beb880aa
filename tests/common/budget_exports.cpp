/*
 * Builds three very large workbooks, one per instrument layout, for tests that measure memory.
 * Each builder takes the wells from plate_wells and the values from reading, collects the sheet as
 * one XML string in SheetRows, and hands it to single_sheet_book, which zips it into the caller's
 * temporary folder. The returned path is valid only while that TempDir lives.
 */
#include "tests/common/budget_exports.hpp"

#include "engine/number_text.hpp"
#include "engine/values.hpp"
#include "tests/common/xlsx_fixture.hpp"

namespace tavrell::test {

namespace {

// A sheet's rows, each cell a text (inline) or a number.
struct SheetRows {
    // Holds the whole sheet in memory until it is zipped, so building a workbook is itself costly.
    std::string xml;
    // Cells carry no reference such as B2, so their place in the row is their column. That is why
    // unused columns must be filled with 0.0 and not left out. Texts are not escaped and must be
    // free of & and <.
    void add(const std::vector<CellValue>& cells) {
        xml += "<row>";
        for (const auto& v : cells)
            xml += is_text(v)
                       ? "<c t=\"inlineStr\"><is><t>" + std::get<std::string>(v) + "</t></is></c>"
                       : "<c><v>" + shortest_text(std::get<double>(v)) + "</v></c>";
        xml += "</row>";
    }
};

std::string single_sheet_book(const TempDir& dir, const std::string& name, const std::string& sheet,
                              const std::string& rows) {
    std::string path = dir.file(name);
    write_zip(path, workbook_parts({{sheet, sheet_xml(rows)}}));
    return path;
}

}  // namespace

// Gives a value that can be worked out again from cycle and well: cycle 1000 of well 3 is 1000 + 3
// + 0.375 = 1003.375. Eighths are exact in binary, so the decimal text stays short.
double reading(std::size_t cycle, std::size_t well) {
    return 1000.0 + static_cast<double>(cycle % 997) + static_cast<double>(well) / 8.0;
}

std::vector<std::string> plate_wells() {
    std::vector<std::string> wells;
    for (char row = 'A'; row <= 'H'; ++row)
        for (int column = 1; column <= 12; ++column)
            wells.push_back(row + std::to_string(column));
    return wells;
}

std::string cfx_at_the_budget(const TempDir& dir) {
    const auto wells = plate_wells();
    // One filler, the cycle and 96 wells make the 98 columns. With 40,816 rows that is 3,999,968
    // cells; one more row would take it past four million.
    std::vector<CellValue> heading = {0.0, T("Cycle")};  // column A is not read
    heading.insert(heading.end(), wells.begin(), wells.end());
    SheetRows rows;
    rows.add(heading);
    for (std::size_t cycle = 1; cycle <= 40'815; ++cycle) {  // 40,816 rows x 98 columns
        std::vector<CellValue> row = {0.0, static_cast<double>(cycle)};
        for (std::size_t w = 0; w < wells.size(); ++w)
            row.push_back(reading(cycle, w));
        rows.add(row);
    }
    return single_sheet_book(dir, "cfx_at_the_budget.xlsx", "Data", rows.xml);
}

// Column A is read only where a block names its well.
std::string ariamx_at_the_budget(const TempDir& dir) {
    // Each well takes a title row, 10,400 cycles and a closing row, so 96 x 10,402 = 998,592; two
    // heading rows and the last row make 998,595. Changing the cycles changes this count.
    constexpr std::size_t kCycles = 10'400;  // 998,595 rows x 4 columns
    SheetRows rows;
    rows.add({T("Amplification Plots"), 0.0, 0.0, 0.0});
    rows.add({0.0, T("Cycle"), T("FAM"), T("dR")});
    const auto wells = plate_wells();
    for (std::size_t w = 0; w < wells.size(); ++w) {
        rows.add({CellValue(wells[w] + ", FAM"), 0.0, 0.0, 0.0});
        for (std::size_t cycle = 1; cycle <= kCycles; ++cycle)
            rows.add({0.0, static_cast<double>(cycle), reading(cycle, w), reading(cycle, w)});
        rows.add({0.0, 0.0, 0.0, 0.0});
    }
    rows.add({0.0, static_cast<double>(kCycles), 0.0, 0.0});
    return single_sheet_book(dir, "ariamx_at_the_budget.xlsx", "Amplification Plots", rows.xml);
}

// Long format: the rows go through the 96 wells within a cycle, unlike the AriaMx sheet, which
// finishes a well first. One heading and 96 x 10,400 readings stay below the 1,048,576 rows an
// Excel sheet can hold.
std::string quantstudio_at_the_budget(const TempDir& dir) {
    SheetRows rows;
    rows.add({T("Well"), T("Well Position"), T("Cycle"), T("FAM")});
    const auto wells = plate_wells();
    for (std::size_t cycle = 1; cycle <= 10'400; ++cycle)  // 998,401 rows x 4 columns
        for (std::size_t w = 0; w < wells.size(); ++w)
            rows.add({static_cast<double>(w + 1), CellValue(wells[w]), static_cast<double>(cycle),
                      reading(cycle, w)});
    return single_sheet_book(dir, "quantstudio_at_the_budget.xlsx", "Multicomponent Data",
                             rows.xml);
}

}  // namespace tavrell::test
