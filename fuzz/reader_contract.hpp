// The contract of the workbook layer and of the three instrument readers with their
// processing (fixed cycle length and segments), checked on one file.
#pragma once

#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/layouts.hpp"
#include "engine/workbook.hpp"
#include "fuzz/contract.hpp"

namespace tavrell::fuzz {

// Every sheet opens by its name and every cell inside it reads; outside it reads as empty.
inline std::string workbook_fault(const std::string& path, const WorkbookLimits& limits) {
    std::string fault;
    Outcome opened = run([&] {
        Workbook workbook = Workbook::open(path, limits);
        for (std::size_t i = 0; i < workbook.sheet_count() && fault.empty(); ++i) {
            if (workbook.sheet_index(workbook.sheet_name(i)).value_or(i + 1) > i)
                fault = "a sheet is not found by its name";
            Outcome loaded = run([&] {
                const Sheet& sheet = workbook.sheet(i);
                for (std::size_t r = 0; r < sheet.rows(); ++r)
                    for (std::size_t c = 0; c < sheet.columns(); ++c)
                        (void)sheet.cell(r, c);
                if (!cell_equals(sheet.cell(sheet.rows(), sheet.columns()), ""))
                    fault = "a cell outside the sheet is not empty";
            });
            if (!loaded.fault.empty())
                fault = loaded.fault;
        }
    });
    return opened.fault.empty() ? fault : opened.fault;
}

// The processings tried on a read: for a layout timed by a cycle length one file, and the same
// export twice as a following file; for one timed by segments one interval, and two segments
// whose counts add up.
inline std::vector<std::function<void(FitterProgram&, const ExportTraces&)>> processings(
    const InstrumentLayout& layout) {
    if (layout.timing == TimingKind::CycleLength)
        return {[](FitterProgram& p, const ExportTraces& t) { p.take_export(t, CycleLength{30}); },
                [](FitterProgram& p, const ExportTraces& t) {
                    p.take_export(t, CycleLength{30});
                    p.take_export(t, CycleLength{45});
                }};
    return {
        [](FitterProgram& p, const ExportTraces& t) { p.take_export(t, typed_segments({{"30"}})); },
        [](FitterProgram& p, const ExportTraces& t) {
            std::size_t count = t.cycles.empty() ? 0 : t.cycles.front().size();
            p.take_export(t, typed_segments(
                                 {{"10", "1"}, {"20", std::to_string(count > 0 ? count - 1 : 0)}}));
        }};
}

// The reader of the layout of that name (the table in engine/layouts.hpp) on one file: it
// reads or refuses, and each processing of what it read completes or refuses, changing nothing.
inline std::string reader_fault(const char* name, const std::string& path) {
    const InstrumentLayout& layout = *find_layout(name);
    ExportTraces traces;
    Outcome read = run([&] { traces = layout.read_export(path); });
    if (!read.fault.empty() || read.refused)
        return read.fault;
    const AnalysisState fresh = FitterProgram().state();
    for (const auto& process : processings(layout)) {
        FitterProgram processed;
        Outcome done = run([&] { process(processed, traces); });
        if (!done.fault.empty())
            return done.fault;
        if (done.refused) {
            std::string fault = unchanged(fresh, processed.state(), "the processing");
            if (!fault.empty())
                return fault;
        }
    }
    return "";
}

}  // namespace tavrell::fuzz
