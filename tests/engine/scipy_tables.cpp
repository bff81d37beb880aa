#include "tests/engine/scipy_tables.hpp"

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
        if (!(words >> line.tag) || line.tag[0] == '#')
            continue;
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (*end == '\0')
                line.numbers.push_back(v);
            else
                line.names.push_back(word);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

double relative_error(double actual, double expected) {
    if (actual == expected)
        return 0.0;
    return std::abs(actual - expected) / std::abs(expected);
}

}  // namespace tavrell::test
