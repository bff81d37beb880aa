// Helpers of the batch tests: running the batch as the program would, the example exports,
// and reading the summary table back.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.hpp"

namespace tavrell::test {

struct BatchRun {
    int status;
    std::string out;
    std::string err;
};

inline BatchRun run_batch(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = batch::run_batch(args, out, err);
    return {status, out.str(), err.str()};
}

inline std::string example(const std::string& name) {
    return std::string(TAVRELL_EXAMPLES) + "/" + name;
}

// The rows of a CSV text, quoted fields unquoted.
inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            rows.back().back() += text[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            rows.back().emplace_back();
        else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            rows.emplace_back(1), ++i;
        else
            rows.back().back() += c;
    }
    if (rows.back().size() == 1 && rows.back()[0].empty())
        rows.pop_back();
    return rows;
}

}  // namespace tavrell::test
