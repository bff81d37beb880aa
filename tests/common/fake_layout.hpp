// A layout that only tests add to the table of layouts: its exports are CFX-shaped
// workbooks whose first sheet is named "Fake Plate".
#pragma once

#include <cmath>
#include <string>

#include "engine/core_program.hpp"
#include "engine/layouts.hpp"
#include "engine/workbook.hpp"
#include "tests/common/xlsx_fixture.hpp"

namespace tavrell::test {

inline InstrumentLayout fake_layout() {
    InstrumentLayout l;
    l.name = "fake";
    l.title = "Fake";
    l.export_name = "a Fake export";
    l.menu_text = "Open exported &Fake";
    l.filter = "Fake exports (*.xlsx)";
    l.suffixes = {"xlsx"};
    l.option_help = "fake";
    l.shows_in = [](Workbook& book) { return book.sheet_index("Fake Plate").has_value(); };
    l.sign = "a \"Fake Plate\" sheet (Fake)";
    l.absent = "no \"Fake Plate\" sheet";
    l.read_export = &FitterProgram::filereader_CFX;
    l.timing = TimingKind::CycleLength;
    return l;
}

// A fake export: wells A1 and B1 rising over 30 cycles.
inline void write_fake_export(const std::string& path) {
    FixtureRows rows = {{E, T("Cycle"), T("A1"), T("B1")}};
    for (int cycle = 1; cycle <= 30; ++cycle) {
        const double t = 30.0 * cycle;
        rows.push_back(
            {E, double(cycle), 1000 - 800 * std::exp(-t / 300), 2000 - 1500 * std::exp(-t / 200)});
    }
    write_xlsx(path, {{"Fake Plate", rows}});
}

}  // namespace tavrell::test
