// The largest exports of a 96-well plate the workbook cell budget allows, one per layout,
// every reading a number: what the memory bounds of reading, analysing and writing are
// measured on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/test_support.hpp"

namespace tavrell::test {

// The reading of a well (0 to 95, A1 first) at a cycle (from 1) in the exports below.
double reading(std::size_t cycle, std::size_t well);
// A1 to H12 by rows.
std::vector<std::string> plate_wells();

// A CFX sheet of 40,816 rows x 98 columns: the headings, then 40,815 cycles.
std::string cfx_at_the_budget(const TempDir& dir);
// An AriaMx sheet of 998,595 rows x 4 columns: a block of 10,400 cycles for each well, a second
// reading in column D as an export of a further quantity would.
std::string ariamx_at_the_budget(const TempDir& dir);
// A Multicomponent Data sheet of 998,401 rows x 4 columns: 10,400 cycles of each well.
std::string quantstudio_at_the_budget(const TempDir& dir);

}  // namespace tavrell::test
