/*
 * Reads whitespace-separated tables into tagged lines and builds the tolerance cases from them.
 * table_lines splits each line without knowing its meaning; tolerance_endings then assigns the
 * values by tag to the case opened last.
 */
#include "tests/engine/scipy_tables.hpp"

#include "tests/common/test_support.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrell::test {

std::vector<TableLine> table_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<TableLine> lines;
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        TableLine line;
        // Blank lines give no tag and are skipped like comments.
        if (!(words >> line.tag) || line.tag[0] == '#')
            continue;
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            // A word is a number only if strtod consumes all of it: "1e-8" and "inf" are numbers,
            // "1e-8x" is a name.
            if (*end == '\0')
                line.numbers.push_back(v);
            else
                line.names.push_back(word);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<ToleranceEnding> tolerance_endings() {
    std::vector<ToleranceEnding> out;
    for (const TableLine& line : table_lines(fixture("fitting/tolerance_endings.txt"))) {
        if (line.tag == "case") {
            out.emplace_back();
            out.back().name = line.names.at(0);
            out.back().model = line.names.at(1);
            continue;
        }
        // The table must open with a "case" line, because back() needs an element.
        ToleranceEnding& c = out.back();
        if (line.tag == "tolerances") {
            c.ftol = line.numbers.at(0);
            c.xtol = line.numbers.at(1);
        } else if (line.tag == "t")
            c.t = line.numbers;
        else if (line.tag == "y")
            c.y = line.numbers;
        else if (line.tag == "p0")
            c.p0 = line.numbers;
        else if (line.tag == "x")
            c.x = line.numbers;
        else if (line.tag == "info")
            c.info = static_cast<int>(line.numbers.at(0));
        else if (line.tag == "nfev")
            c.evaluations = static_cast<std::int64_t>(line.numbers.at(0));
    }
    return out;
}

double relative_error(double actual, double expected) {
    // Without this test, two equal infinities or two zeros would give NaN.
    if (actual == expected)
        return 0.0;
    return std::abs(actual - expected) / std::abs(expected);
}

}  // namespace tavrell::test
