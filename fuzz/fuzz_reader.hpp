// One instrument reader and its processing on an arbitrary workbook. A refused read or a
// refused processing must leave the analysis exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core_program.hpp"
#include "fuzz/fuzz_support.hpp"

namespace tavrell::fuzz {

using ReadStep = std::function<void(FitterProgram&, const std::string&)>;
using ProcessStep = std::function<void(FitterProgram&)>;

// A state that holds NaN compares unequal to itself; its "unchanged" cannot be told by ==.
inline bool comparable(const AnalysisState& s) {
    return s == s;
}

inline void expect_unchanged(const AnalysisState& before, const FitterProgram& program,
                             const char* what) {
    if (comparable(before) && !(program.state() == before))
        fault(std::string(what) + " was refused but changed the analysis");
}

inline void fuzz_reader(const std::uint8_t* data, std::size_t size, const ReadStep& read,
                        const std::vector<ProcessStep>& processings) {
    const std::string& path = workbook_file(data, size);
    FitterProgram program;
    const AnalysisState fresh = program.state();
    if (refused([&] { read(program, path); })) {
        expect_unchanged(fresh, program, "the read");
        return;
    }
    const AnalysisState read_state = program.state();
    for (const auto& process : processings) {
        FitterProgram processed;
        processed.state() = read_state;
        if (refused([&] { process(processed); }))
            expect_unchanged(read_state, processed, "the processing");
    }
}

}  // namespace tavrell::fuzz
