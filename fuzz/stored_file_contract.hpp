// The contract of the readers of the two stored files, checked on one text: a refused text
// leaves the analysis unchanged; an accepted one is written and read back to the same text.
#pragma once

#include <string>
#include <string_view>

#include "fuzz/contract.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"

namespace tavrell::fuzz {

inline std::string analysis_fault(std::string_view text) {
    FitterProgram program;
    const AnalysisState fresh = program.state();
    Outcome read = run([&] { read_analysis_text(text, program.state()); });
    if (!read.fault.empty() || read.refused)
        return read.fault.empty() ? unchanged(fresh, program.state(), "the analysis file")
                                  : read.fault;
    std::string written = analysis_text(program.state());
    AnalysisState reread;
    Outcome again = run([&] { read_analysis_text(written, reread); });
    if (again.refused || !again.fault.empty())
        return "an analysis written by the program is refused when read back";
    if (analysis_text(reread) != written)
        return "an analysis read back from its own file differs";
    return "";
}

inline std::string calibration_fault(std::string_view text) {
    OrderedMap<Number> layout;
    Outcome read = run([&] { layout = read_calibration_text(text); });
    if (!read.fault.empty() || read.refused)
        return read.fault;
    std::string written = calibration_text(layout);
    OrderedMap<Number> reread;
    Outcome again = run([&] { reread = read_calibration_text(written); });
    if (again.refused || !again.fault.empty())
        return "a layout written by the program is refused when read back";
    if (calibration_text(reread) != written)
        return "a layout read back from its own file differs";
    return "";
}

}  // namespace tavrell::fuzz
