// Writes small .xlsx workbooks for tests, with libxlsxwriter.
#pragma once

#include <string>
#include <vector>

#include "engine/values.hpp"

namespace tavrell::test {

// Rows of cells from A1 on; an empty text leaves its cell empty.
using FixtureRows = std::vector<std::vector<CellValue>>;

struct FixtureSheet {
    std::string name;
    FixtureRows rows;
};

// Writes the sheets, in order, to a new workbook at `path`.
void write_xlsx(const std::string& path, const std::vector<FixtureSheet>& sheets);

}  // namespace tavrell::test
