// Typed timings and whether they are usable: the cycle-length windows and --cycle-length, the
// segment window and --segments, must agree on every one (each suite checks its side).
#pragma once

#include <string>
#include <vector>

namespace tavrell::test {

struct CycleLengthCase {
    std::string text;
    bool usable;
};

inline const std::vector<CycleLengthCase> kCycleLengthCases = {
    {"30", true},  {"1", true},        {"1000000", true}, {"0030", true}, {"0", false},
    {"00", false}, {"1000001", false}, {" 30", false},    {"30 ", false}, {"+30", false},
    {"-1", false}, {"2.5", false},     {"3e1", false},    {"", false},    {"thirty", false},
};

// Segment rows, interval then count; "rest" stands for the cycles that the earlier rows leave.
struct SegmentsCase {
    std::vector<std::vector<std::string>> rows;
    bool usable;
};

inline const std::vector<SegmentsCase> kSegmentsCases = {
    {{{"30"}}, true},
    {{{"30", "20"}, {"60", "rest"}}, true},
    {{{"30", "0"}, {"60", "rest"}}, true},  // a segment of no cycles
    {{{"0"}}, false},
    {{{"-30"}}, false},
    {{{" 30"}}, false},
    {{{"1000001"}}, false},
    {{{"30", "20"}, {"00", "rest"}}, false},
    {{{"30", "+20"}, {"60", "rest"}}, false},
    {{{"30", "2.5"}, {"60", "rest"}}, false},
    {{{"30", "99999999999999999999"}, {"60", "rest"}}, false},
};

// The rows with "rest" made the count that completes the cycles.
inline std::vector<std::vector<std::string>> completed(
    const std::vector<std::vector<std::string>>& rows, long long cycles) {
    std::vector<std::vector<std::string>> out = rows;
    long long used = 0;
    for (auto& row : out) {
        if (row.size() > 1 && row[1] == "rest")
            row[1] = std::to_string(cycles - used);
        else if (row.size() > 1 && !row[1].empty() &&
                 row[1].find_first_not_of("0123456789") == std::string::npos && row[1].size() < 9)
            used += std::stoll(row[1]);
    }
    return out;
}

// The rows as --segments takes them: "30x20,60x40".
inline std::string segments_option(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        if (!text.empty())
            text += ',';
        text += row[0];
        if (row.size() > 1)
            text += "x" + row[1];
    }
    return text;
}

}  // namespace tavrell::test
