#include "engine/workbook.hpp"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

#include "engine/input_file.hpp"
#include "engine/message_text.hpp"
#include "engine/text_encoding.hpp"
#include "engine/workbook_source.hpp"

namespace tavrell {

// ---- Sheets ---------------------------------------------------------------------------------

Sheet::Sheet(std::string name, std::size_t rows, std::size_t columns, std::vector<CellValue> cells)
    : name_(std::move(name)), rows_(rows), columns_(columns), cells_(std::move(cells)) {}

const CellValue& Sheet::cell(std::size_t row, std::size_t column) const {
    static const CellValue empty = std::string();
    if (row >= rows_ || column >= columns_)
        return empty;
    return cells_[row * columns_ + column];
}

std::string column_letters(std::size_t column) {
    std::string letters;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::string cell_name(std::size_t row, std::size_t column) {
    return column_letters(column) + std::to_string(row + 1);
}

namespace {

bool holds_value(const CellValue& v) {
    return !is_text(v) || !std::get<std::string>(v).empty();
}

}  // namespace

void WorkbookBudget::take_cells(std::size_t count) {
    if (count > limits_.cells - cells_)
        refuse_cells();
    cells_ += count;
}

void WorkbookBudget::take_unpacked(std::size_t bytes) {
    if (bytes > limits_.unpacked_bytes - unpacked_bytes_)
        throw Failure(
            "The workbook is too large to be a plate export: its parts unpack to more "
            "than " +
            std::to_string(limits_.unpacked_bytes) + " bytes; the workbook was not read.");
    unpacked_bytes_ += bytes;
}

void WorkbookBudget::refuse_cells() const {
    throw Failure("The workbook is too large to be a plate export: its sheets span more than " +
                  std::to_string(limits_.cells) + " cells; the workbook was not read.");
}

void WorkbookBudget::take_text(std::size_t bytes) {
    if (bytes > text_left())
        refuse_text();
    text_bytes_ += bytes;
}

void WorkbookBudget::refuse_text() const {
    throw Failure("The workbook is too large to be a plate export: its cells hold more than " +
                  std::to_string(limits_.text_bytes) +
                  " bytes of text; the workbook was not read.");
}

SheetBuilder::SheetBuilder(std::string name, WorkbookBudget& budget)
    : name_(std::move(name)), budget_(budget) {}

void SheetBuilder::add(std::size_t row, std::size_t column, CellValue value) {
    budget_.take_cells(1);
    if (!holds_value(value))
        return;
    check_cell_text(value, row, column, name_);
    if (is_text(value))
        budget_.take_text(std::get<std::string>(value).size());
    rows_ = std::max(rows_, row + 1);
    columns_ = std::max(columns_, column + 1);
    cells_.emplace_back(row, column, std::move(value));
}

// The rectangle's positions without a value cost memory as cells do: they are charged before
// the rectangle is allocated, so one far cell cannot make it huge.
Sheet SheetBuilder::build() {
    if (rows_ != 0 && columns_ > budget_.limits().cells / rows_)
        budget_.refuse_cells();
    std::size_t area = rows_ * columns_;
    budget_.take_cells(area > cells_.size() ? area - cells_.size() : 0);
    std::vector<CellValue> grid(area, std::string());
    for (auto& [row, column, value] : cells_)
        grid[row * columns_ + column] = std::move(value);
    cells_.clear();
    cells_.shrink_to_fit();
    return Sheet(std::move(name_), rows_, columns_, std::move(grid));
}

void check_cell_text(const CellValue& value, std::size_t row, std::size_t column,
                     const std::string& sheet) {
    if (!is_text(value))
        return;
    if (auto fault = text_fault(std::get<std::string>(value)))
        throw Failure("The workbook is damaged: the cell " + cell_name(row, column) +
                      " of the sheet '" + excerpt(sheet) + "' holds " + *fault + ".");
}

void refuse_encrypted() {
    throw Failure(
        "The workbook is encrypted (protected by a password). Save it without a password "
        "in the spreadsheet program and open it again.");
}

// ---- Reading the file -------------------------------------------------------------------------

std::string read_workbook_bytes(const std::string& path, std::size_t most) {
    InputFile file(path);
    if (file.size() > most)
        throw Failure("The workbook is too large to be a plate export: the file holds more than " +
                      std::to_string(most) + " bytes; the workbook was not read.");
    return file.contents();
}

namespace {

// ---- Choosing the format ----------------------------------------------------------------------

enum class Format { kXlsx, kXls, kNone };

Format format_of(const std::string& path) {
    const std::string head = InputFile(path).head(8);
    std::string_view bytes(head);
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06"))
        return Format::kXlsx;
    if (bytes == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Format::kXls;
    return Format::kNone;
}

// Runs a step of decoding; running out of memory anyway refuses the file like the budget does,
// so that no caller sees std::bad_alloc.
template <class Step>
auto within_memory(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw Failure(
            "The workbook is too large to be read with the memory available; the workbook was not "
            "read.");
    }
}

}  // namespace

// ---- Workbook -------------------------------------------------------------------------------

Workbook Workbook::open(const std::string& path, const WorkbookLimits& limits) {
    return within_memory([&] {
        switch (format_of(path)) {
            case Format::kXlsx:
                return Workbook(open_xlsx_source(path, limits));
            case Format::kXls:
                return Workbook(open_xls_source(path, limits));
            default:
                throw Failure("The file is not an Excel workbook (.xlsx or .xls): " + path);
        }
    });
}

CellValue Workbook::Source::first_cell(std::size_t index, const std::string& name) {
    return load_sheet(index, name).cell(0, 0);
}

Workbook::Workbook(std::unique_ptr<Source> source) : source_(std::move(source)) {
    names_ = source_->sheet_names();
    for (const std::string& name : names_)
        if (auto fault = text_fault(name))
            throw Failure("The workbook is damaged: the name of the sheet '" + excerpt(name) +
                          "' holds " + *fault + ".");
}

Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::optional<std::size_t> Workbook::sheet_index(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return i;
    return std::nullopt;
}

Sheet Workbook::sheet(std::size_t index) {
    return within_memory([&] { return source_->load_sheet(index, names_.at(index)); });
}

CellValue Workbook::first_cell(std::size_t index) {
    return within_memory([&] { return source_->first_cell(index, names_.at(index)); });
}

}  // namespace tavrell
