// A read-only view of a spreadsheet workbook (.xlsx or .xls): sheets in order and by name,
// each a rectangle of cell values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

// Bounds that keep a hostile or broken file from exhausting memory or time. They hold for the
// whole workbook, whatever the number of its sheets: everything decoded from it counts, each
// time it is decoded. The defaults are far above any plate export and keep the memory a
// workbook takes well below 1.5 GB; tests lower them.
struct WorkbookLimits {
    std::size_t part_bytes = std::size_t{256} << 20;  // uncompressed size of one .xlsx part
    // An .xls file is held whole while its workbook stream is taken out of it: a plate export
    // is under 5 MB, and this bound keeps the file and its copies within a few hundred MB.
    std::size_t xls_bytes = std::size_t{32} << 20;
    // Bytes unpacked from all .xlsx parts, each time a part is read: a part is read again for
    // each sheet or first cell asked for, and this bounds the time all of them take.
    std::size_t unpacked_bytes = std::size_t{1} << 30;
    // Cell elements (empty ones included), positions of a sheet's rectangle that hold no value,
    // shared texts, and the pieces of .xls records continued in CONTINUE records.
    std::size_t cells = 4'000'000;
    std::size_t text_bytes = std::size_t{128} << 20;  // the texts of cells and shared texts
};

// What decoding one workbook has cost so far against its limits; refuses the workbook with a
// Failure once past them.
class WorkbookBudget {
  public:
    explicit WorkbookBudget(const WorkbookLimits& limits) : limits_(limits) {}

    const WorkbookLimits& limits() const { return limits_; }
    void take_cells(std::size_t count);
    void take_text(std::size_t bytes);
    void take_unpacked(std::size_t bytes);
    // Text bytes still to be had: a text being collected may grow this far.
    std::size_t text_left() const { return limits_.text_bytes - text_bytes_; }
    [[noreturn]] void refuse_cells() const;
    [[noreturn]] void refuse_text() const;

  private:
    WorkbookLimits limits_;
    std::size_t cells_ = 0;
    std::size_t text_bytes_ = 0;
    std::size_t unpacked_bytes_ = 0;
};

// Texts laid one after another in blocks that are never grown or moved: a text costs its bytes
// and 8 bytes more, and collecting many of them never holds a copy of those already kept.
class TextStore {
  public:
    std::size_t size() const { return places_.size(); }
    // Keeps the text; returns its index, counted from 0.
    std::size_t add(std::string_view text);
    std::string_view at(std::size_t index) const;

  private:
    struct Place {
        std::uint32_t block;
        std::uint32_t offset;
    };
    std::vector<std::string> blocks_;
    std::vector<Place> places_;  // a text ends where the next one in its block begins
};

// One sheet: its row and column counts reach the last row and the last column that hold a
// value; every position inside can be read, and a position without a value reads as the
// empty text. Cells are held compactly (4 bytes a position, 8 more a number, a text its bytes
// and 8 more), so cell() gives a value, not a reference into the sheet.
class Sheet {
  public:
    Sheet() = default;

    const std::string& name() const { return name_; }
    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    // Row and column count from 0; a position outside the rectangle reads as the empty text.
    CellValue cell(std::size_t row, std::size_t column) const;

  private:
    friend class SheetBuilder;

    std::string name_;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    // Row by row, each position's value: 0 for none, 2 (i + 1) for numbers_[i], 2 i + 1 for
    // the text texts_.at(i).
    std::vector<std::uint32_t> grid_;
    std::vector<double> numbers_;
    TextStore texts_;
};

// Sheets are decoded only when asked for and belong to the caller: a workbook keeps none of
// them, so memory holds the sheets in use and no more. The budget (WorkbookLimits) covers
// everything decoded from the workbook over its whole life.
class Workbook {
  public:
    // Opens the workbook; the format is told by the file's first bytes, not by its name.
    // Reads the list of sheets, no sheet's cells. Fails with a Failure whose message says why
    // the file cannot be read.
    static Workbook open(const std::string& path, const WorkbookLimits& limits = {});

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    std::size_t sheet_count() const { return names_.size(); }
    const std::string& sheet_name(std::size_t index) const { return names_.at(index); }
    std::optional<std::size_t> sheet_index(const std::string& name) const;
    // The sheet's cells, decoded now (which may fail for a damaged sheet or past the budget).
    Sheet sheet(std::size_t index);
    // The value of the sheet's first cell, A1, read without decoding the rest of the sheet.
    CellValue first_cell(std::size_t index);

    // The decoder of one file format. It charges what it decodes to its budget.
    class Source {
      public:
        explicit Source(const WorkbookLimits& limits) : budget_(limits) {}
        virtual ~Source() = default;
        virtual std::vector<std::string> sheet_names() = 0;
        virtual Sheet load_sheet(std::size_t index, const std::string& name) = 0;
        // By default, the first cell of the decoded sheet.
        virtual CellValue first_cell(std::size_t index, const std::string& name);

      protected:
        WorkbookBudget budget_;
    };

  private:
    explicit Workbook(std::unique_ptr<Source> source);

    std::unique_ptr<Source> source_;
    std::vector<std::string> names_;
};

// Column letters of a column counted from 0: 0 -> "A", 25 -> "Z", 26 -> "AA".
std::string column_letters(std::size_t column);
// Spreadsheet name of a cell counted from 0: (1, 2) -> "C2".
std::string cell_name(std::size_t row, std::size_t column);

}  // namespace tavrell
