// A read-only view of a spreadsheet workbook (.xlsx or .xls): sheets in order and by name,
// each a rectangle of cell values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

// Bounds that keep a hostile or broken file from exhausting memory. The defaults are far
// above any plate export; tests lower them.
struct WorkbookLimits {
    std::size_t part_bytes = std::size_t{256} << 20;  // uncompressed size of one .xlsx part
    std::size_t cells = 4'000'000;                    // rows x columns of one sheet
    std::size_t text_bytes = std::size_t{256} << 20;  // the texts of all cells of one sheet
};

// One sheet: its row and column counts reach the last row and the last column that hold a
// value; every position inside can be read, and a position without a value reads as the
// empty text.
class Sheet {
  public:
    Sheet() = default;
    Sheet(std::string name, std::size_t rows, std::size_t columns, std::vector<CellValue> cells);

    const std::string& name() const { return name_; }
    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    // Row and column count from 0; a position outside the rectangle reads as the empty text.
    const CellValue& cell(std::size_t row, std::size_t column) const;

  private:
    std::string name_;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<CellValue> cells_;  // row by row
};

class Workbook {
  public:
    // Opens the workbook; the format is told by the file's first bytes, not by its name.
    // Fails with a Failure whose message says why the file cannot be read.
    static Workbook open(const std::string& path, const WorkbookLimits& limits = {});

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    std::size_t sheet_count() const { return names_.size(); }
    const std::string& sheet_name(std::size_t index) const { return names_.at(index); }
    std::optional<std::size_t> sheet_index(const std::string& name) const;
    // The sheet's cells, decoded on first use (which may fail for a damaged sheet).
    const Sheet& sheet(std::size_t index);

    // The decoder of one file format.
    class Source {
      public:
        virtual ~Source() = default;
        virtual std::vector<std::string> sheet_names() = 0;
        virtual Sheet load_sheet(std::size_t index, const std::string& name) = 0;
    };

  private:
    explicit Workbook(std::unique_ptr<Source> source);

    std::unique_ptr<Source> source_;
    std::vector<std::string> names_;
    std::vector<std::optional<Sheet>> sheets_;
};

// Column letters of a column counted from 0: 0 -> "A", 25 -> "Z", 26 -> "AA".
std::string column_letters(std::size_t column);
// Spreadsheet name of a cell counted from 0: (1, 2) -> "C2".
std::string cell_name(std::size_t row, std::size_t column);

}  // namespace tavrell
