#include "engine/export_layout.hpp"

#include "engine/values.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

constexpr const char* kQuantStudioSheet = "Multicomponent Data";
constexpr const char* kAriaMxTitle = "Amplification Plots";

// Told from each sheet's first cell alone: no sheet is decoded.
bool has_ariamx_sheet(Workbook& book) {
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        if (cell_equals(book.first_cell(i), kAriaMxTitle))
            return true;
    return false;
}

// The CFX reader's own test: a "Cycle" cell in column B or further right, in any row. Only the
// first sheet is decoded, and only when no other layout matched.
bool has_cfx_cycle_cell(Workbook& book) {
    if (book.sheet_count() == 0)
        return false;
    const Sheet first = book.sheet(0);
    for (std::size_t r = 0; r < first.rows(); ++r)
        for (std::size_t c = 1; c < first.columns(); ++c)
            if (cell_equals(first.cell(r, c), "Cycle"))
                return true;
    return false;
}

}  // namespace

ExportLayout detect_layout(const std::string& path) {
    Workbook book = Workbook::open(path);
    bool quantstudio = book.sheet_index(kQuantStudioSheet).has_value();
    bool ariamx = has_ariamx_sheet(book);
    if (quantstudio && ariamx)
        throw LayoutUnknown(
            "the workbook has both a \"Multicomponent Data\" sheet (QuantStudio/StepOne) "
            "and a sheet with \"Amplification Plots\" in A1 (AriaMx)");
    if (quantstudio)
        return ExportLayout::QuantStudio;
    if (ariamx)
        return ExportLayout::AriaMx;
    if (has_cfx_cycle_cell(book))
        return ExportLayout::CFX;
    throw LayoutUnknown(
        "the layout cannot be told from the workbook (no \"Multicomponent Data\" sheet, "
        "no sheet with \"Amplification Plots\" in A1, no \"Cycle\" cell in the first sheet)");
}

}  // namespace tavrell
