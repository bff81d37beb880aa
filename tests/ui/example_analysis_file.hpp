// The synthetic calibration plate saved as an analysis file, for tests that open one.
#pragma once

#include <string>

#include "engine/core_program.hpp"
#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/load_calibration_plate.hpp"

namespace tavrell::test {

// Writes the plate as dir/plate.dntp and returns that path.
inline std::string write_example_analysis(const TempDir& dir) {
    FitterProgram saved;
    calibration_plate::load(saved);
    const std::string path = dir.file("plate.dntp");
    write_file(path, analysis_text(saved));
    return path;
}

}  // namespace tavrell::test
