// The contract of the workbook layer and of the three instrument readers with their
// processing (fixed cycle length and segments), checked on one file.
#pragma once

#include <string>
#include <vector>

#include "engine/workbook.hpp"
#include "fuzz/contract.hpp"

namespace tavrell::fuzz {

enum class Instrument { kCfx, kAriaMx, kQuantStudio };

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

inline void read_export(Instrument instrument, FitterProgram& p, const std::string& path) {
    switch (instrument) {
        case Instrument::kCfx:
            return p.filereader_CFX(path);
        case Instrument::kAriaMx:
            return p.filereader_AriaMx(path);
        case Instrument::kQuantStudio:
            return p.filereader_QuantStudio(path);
    }
}

// The processings tried on a read: one file, and (CFX, AriaMx) the same buffer twice as a
// following file; QuantStudio with one interval, and with two segments whose counts add up.
inline std::vector<std::function<void(FitterProgram&)>> processings(Instrument instrument) {
    switch (instrument) {
        case Instrument::kCfx:
            return {[](FitterProgram& p) { p.process_data_CFX("30"); },
                    [](FitterProgram& p) {
                        p.process_data_CFX("30");
                        p.process_data_CFX("45");
                    }};
        case Instrument::kAriaMx:
            return {[](FitterProgram& p) { p.process_data_AriaMx("30"); },
                    [](FitterProgram& p) {
                        p.process_data_AriaMx("30");
                        p.process_data_AriaMx("45");
                    }};
        case Instrument::kQuantStudio:
            break;
    }
    return {[](FitterProgram& p) { p.process_data_QS({{"30"}}); },
            [](FitterProgram& p) {
                auto cycles = p.raw.find("Cycle");
                std::size_t count = cycles == p.raw.end() ? 0 : cycles->second.size();
                p.process_data_QS({{"10", "1"}, {"20", std::to_string(count > 0 ? count - 1 : 0)}});
            }};
}

inline std::string reader_fault(Instrument instrument, const std::string& path) {
    FitterProgram program;
    const AnalysisState fresh = program.state();
    Outcome read = run([&] { read_export(instrument, program, path); });
    if (!read.fault.empty())
        return read.fault;
    if (read.refused)
        return unchanged(fresh, program.state(), "the read");
    const AnalysisState read_state = program.state();
    for (const auto& process : processings(instrument)) {
        FitterProgram processed;
        processed.state() = read_state;
        Outcome done = run([&] { process(processed); });
        if (!done.fault.empty())
            return done.fault;
        if (done.refused) {
            std::string fault = unchanged(read_state, processed.state(), "the processing");
            if (!fault.empty())
                return fault;
        }
    }
    return "";
}

}  // namespace tavrell::fuzz
