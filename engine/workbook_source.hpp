// What the format decoders of the workbook view share (private to engine/): the decoder
// interface's makers, the builder that lays a sheet's cells out under the workbook limits, and
// the refusal of an encrypted file. Each decoder reads one format and throws a Failure whose
// message says why a file cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workbook.hpp"

namespace tavrell {

// The decoder of a zip of XML parts (.xlsx).
std::unique_ptr<Workbook::Source> open_xlsx_source(const std::string& path,
                                                   const WorkbookLimits& limits);
// The decoder of a BIFF workbook in an OLE2 compound file (.xls).
std::unique_ptr<Workbook::Source> open_xls_source(const std::string& path,
                                                  const WorkbookLimits& limits);

// Collects the cells of one sheet as they are decoded and lays them out as a rectangle that
// reaches the last row and column holding a value. Every cell, and every text byte, is charged
// to the workbook's budget (one long shared text in every cell costs its length each time).
// Values go straight into the sheet's compact storage; only their places (8 bytes a value)
// are held apart until the rectangle is known.
class SheetBuilder {
  public:
    SheetBuilder(std::string name, WorkbookBudget& budget);

    // Takes the value at (row, column); an empty text is no value and is dropped, but costs a
    // cell all the same. A later value at the same place replaces the earlier one.
    void add(std::size_t row, std::size_t column, const CellValue& value);
    void add_text(std::size_t row, std::size_t column, std::string_view text);
    Sheet build();

  private:
    void place(std::size_t row, std::size_t column, bool text);

    Sheet sheet_;
    WorkbookBudget& budget_;
    // Of each value in the order taken: row << 32 | column << 1 | 1 for a text.
    std::vector<std::uint64_t> places_;
};

[[noreturn]] void refuse_encrypted();

// Refuses the workbook as damaged when a cell's text is not valid UTF-8 of characters that XML
// allows (see text_fault), naming the cell: such a text could not be written alike to every
// output.
void check_cell_text(std::string_view text, std::size_t row, std::size_t column,
                     const std::string& sheet);

// The bytes of the file, which must hold at most `most` of them.
std::string read_workbook_bytes(const std::string& path, std::size_t most);

}  // namespace tavrell
