// Fixtures of the reader tests: cell values, small .xlsx workbooks written with
// libxlsxwriter, and the message of a refused operation.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/values.hpp"

namespace tavrell::test {

inline const CellValue E = std::string();  // an empty cell
inline CellValue T(const char* text) {
    return std::string(text);
}

// The message of the Failure that `action` raises, or the empty text when it raises none.
std::string failure_of(const std::function<void()>& action);

// Rows of cells from A1 on; an empty text leaves its cell empty.
using FixtureRows = std::vector<std::vector<CellValue>>;

struct FixtureSheet {
    std::string name;
    FixtureRows rows;
};

// Writes the sheets, in order, to a new workbook at `path`.
void write_xlsx(const std::string& path, const std::vector<FixtureSheet>& sheets);

// Hand-made packages, for parts no spreadsheet program writes: (part name, content).
using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive holding the given parts, stored with deflate.
void write_zip(const std::string& path, const Parts& parts);

// A sheet part: `doctype` goes before the root element, `head` before the sheet data.
std::string sheet_xml(const std::string& rows, const std::string& doctype = "",
                      const std::string& head = "");

// Writes the parts, then `content` under each of `names`, compressed once and copied: a
// workbook of many large but equal parts is written in the time of one.
void write_zip_repeating(const std::string& path, const Parts& parts, const std::string& content,
                         const std::vector<std::string>& names);

// A minimal workbook with one sheet "Data" and the given sheet part and shared strings.
Parts minimal_parts(const std::string& sheet, const std::string& strings = "<sst/>");

// The parts of a workbook of the given sheets, as (sheet name, sheet part) in sheet order:
// the n-th sheet's part is sheet_part(n), counted from 1; the shared strings come last.
Parts workbook_parts(const Parts& sheets, const std::string& strings = "<sst/>");
std::string sheet_part(std::size_t n);

}  // namespace tavrell::test
