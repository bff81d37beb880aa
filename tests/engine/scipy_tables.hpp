// The tables of SciPy's results that tests/fixtures/fitting/make_expected.py writes: one
// entry per line, a tag, names, then numbers ("inf" and "nan" included); '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrell::test {

struct TableLine {
    std::string tag;
    std::vector<std::string> names;
    std::vector<double> numbers;
};

std::vector<TableLine> table_lines(const std::string& path);

// A fit that lmdif ends because a tolerance is too small, as SciPy ends it
// (tests/fixtures/fitting/make_tolerance_endings.py): the model, its tolerances, the curve and
// start values, lmdif's info, the point it ended at and its evaluations.
struct ToleranceEnding {
    std::string name, model;
    double ftol = 0, xtol = 0;
    std::vector<double> t, y, p0, x;
    int info = 0;
    std::int64_t evaluations = 0;
};

std::vector<ToleranceEnding> tolerance_endings();

// |actual - expected| / |expected|; 0 when both are equal (infinities and zeros included).
double relative_error(double actual, double expected);

}  // namespace tavrell::test
