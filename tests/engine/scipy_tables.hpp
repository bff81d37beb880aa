// The tables of SciPy's results that tests/fixtures/fitting/make_expected.py writes: one
// entry per line, a tag, names, then numbers ("inf" and "nan" included); '#' starts a comment.
#pragma once

#include <string>
#include <vector>

namespace tavrell::test {

struct TableLine {
    std::string tag;
    std::vector<std::string> names;
    std::vector<double> numbers;
};

std::vector<TableLine> table_lines(const std::string& path);

// |actual - expected| / |expected|; 0 when both are equal (infinities and zeros included).
double relative_error(double actual, double expected);

}  // namespace tavrell::test
