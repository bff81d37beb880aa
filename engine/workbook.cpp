/*
 * Recognises a workbook's format by its leading bytes, hands it to the matching decoder, and
 * stores decoded cells compactly within fixed limits. A builder charges each cell and text to the
 * workbook's budget, appends values to the sheet's storage and notes their places; once the extent
 * is known, it turns the places into a grid of codes that later reads decode. The budget belongs
 * to the decoder, so its counts carry over from one sheet load to the next. Passing a limit, or
 * running out of memory while opening or decoding, surfaces as a Failure.
 */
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

namespace {

// Blocks grow with what is held, from 4 KiB to 1 MiB; a longer text has a block of its own.
constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

}  // namespace

std::size_t TextStore::add(std::string_view text) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
        // Estimates the bytes kept by counting each block at the last one's capacity: three blocks
        // ending in one of 8 KiB count as 24 KiB, so the next reserves 24 KiB. Space left in the
        // previous block stays unused, because only the last block is ever appended to.
        std::size_t held = blocks_.empty() ? 0 : blocks_.size() * blocks_.back().capacity();
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(std::clamp(held, kFirstBlock, kLargestBlock), text.size()));
    }
    // The place is noted before the append, while the block's size is still the offset at which
    // the text will start.
    places_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                       static_cast<std::uint32_t>(blocks_.back().size())});
    blocks_.back().append(text);
    return places_.size() - 1;
}

std::string_view TextStore::at(std::size_t index) const {
    const Place place = places_.at(index);
    const std::string& block = blocks_[place.block];
    // No lengths are stored. With "ab" and "cde" in one block the offsets are 0 and 2, so the
    // first text ends at 2 and the second at the block's size, 5.
    std::size_t end = index + 1 < places_.size() && places_[index + 1].block == place.block
                          ? places_[index + 1].offset
                          : block.size();
    return std::string_view(block).substr(place.offset, end - place.offset);
}

CellValue Sheet::cell(std::size_t row, std::size_t column) const {
    // The column needs its own check: in the flat grid, a column past the end would read a value
    // from the next row.
    if (row >= rows_ || column >= columns_)
        return std::string();
    // The low bit tells texts from numbers: 5 is text 2, 4 is number 1, and 0 is an empty
    // position.
    const std::uint32_t code = grid_[row * columns_ + column];
    if (code & 1)
        return std::string(texts_.at(code >> 1));
    if (code == 0)
        return std::string();
    return numbers_[(code >> 1) - 1];
}

std::string column_letters(std::size_t column) {
    std::string letters;
    // Letters have no zero digit, hence the n - 1 at each step. Column 27 starts with n = 28: 27 %
    // 26 gives B, then n = 1 gives A, making "AB".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::string cell_name(std::size_t row, std::size_t column) {
    return column_letters(column) + std::to_string(row + 1);
}

void WorkbookBudget::take_cells(std::size_t count) {
    // Compares with what is left instead of adding first, so a huge count cannot wrap around. The
    // count never passes the limit, so the subtraction cannot wrap either.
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

// The builder keeps a reference to the budget, which must outlive it.
SheetBuilder::SheetBuilder(std::string name, WorkbookBudget& budget) : budget_(budget) {
    sheet_.name_ = std::move(name);
}

void SheetBuilder::add(std::size_t row, std::size_t column, const CellValue& value) {
    if (is_text(value)) {
        add_text(row, column, std::get<std::string>(value));
        return;
    }
    budget_.take_cells(1);
    place(row, column, false);
    sheet_.numbers_.push_back(std::get<double>(value));
}

void SheetBuilder::add_text(std::size_t row, std::size_t column, std::string_view text) {
    // Charged before the empty check, so a flood of empty cells still runs into the limit.
    budget_.take_cells(1);
    if (text.empty())
        return;
    check_cell_text(text, row, column, sheet_.name_);
    budget_.take_text(text.size());
    // Each place must be paired with exactly one stored value, in the same order: build() finds a
    // value's index by counting places.
    place(row, column, true);
    sheet_.texts_.add(text);
}

// A grid code holds a value's index in 31 bits: a budget above two thousand million values is
// refused as too large.
void SheetBuilder::place(std::size_t row, std::size_t column, bool text) {
    if (places_.size() >= (std::size_t{1} << 31) - 2)
        budget_.refuse_cells();
    sheet_.rows_ = std::max(sheet_.rows_, row + 1);
    sheet_.columns_ = std::max(sheet_.columns_, column + 1);
    // The packing needs a row below 2^32 and a column below 2^31; a larger column would spill into
    // the row's bits.
    places_.push_back((std::uint64_t{row} << 32) | (std::uint64_t{column} << 1) | (text ? 1 : 0));
}

// The rectangle's positions without a value cost memory as cells do: they are charged before
// the rectangle is allocated, so one far cell cannot make it huge.
Sheet SheetBuilder::build() {
    const std::size_t rows = sheet_.rows_, columns = sheet_.columns_;
    // Dividing avoids overflow in rows * columns. With 4,000,000 cells allowed and 1,000,000 rows,
    // more than 4 columns are refused.
    if (rows != 0 && columns > budget_.limits().cells / rows)
        budget_.refuse_cells();
    std::size_t area = rows * columns;
    // Values were charged when added, so only the gaps are charged here: one value at row 999,
    // column 9 spans 10,000 positions and costs 9,999 more. Repeated places can outnumber the
    // area, and then nothing is added.
    budget_.take_cells(area > places_.size() ? area - places_.size() : 0);
    sheet_.grid_.assign(area, 0);
    std::uint32_t numbers = 0, texts = 0;
    for (std::uint64_t place : places_) {
        const std::size_t row = place >> 32, column = (place & 0xFFFFFFFFu) >> 1;
        // Replays the order of adding: a number, a text and a number get codes 2, 1 and 4. Numbers
        // count from 1 to keep 0 for empty positions, and a repeated place is overwritten by its
        // later value.
        sheet_.grid_[row * columns + column] = (place & 1) ? ((texts++ << 1) | 1) : (++numbers << 1);
    }
    places_ = {};
    // Moves the sheet out, so a builder serves for one sheet.
    return std::move(sheet_);
}

void check_cell_text(std::string_view text, std::size_t row, std::size_t column,
                     const std::string& sheet) {
    if (auto fault = text_fault(text))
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
    // The size is checked before the contents are loaded, so an oversized file is never held in
    // memory.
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
    // The second signature is the end record with which an empty zip begins. Any zip passes here;
    // whether it holds a workbook is left to the decoder.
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

// Decodes the whole sheet for one value, at the full cost to the budget, unless a format overrides
// it. An empty sheet gives the empty text.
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

// Matches the exact name, case included; the first of several equal names wins.
std::optional<std::size_t> Workbook::sheet_index(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return i;
    return std::nullopt;
}

Sheet Workbook::sheet(std::size_t index) {
    // Every call decodes the sheet anew. An index out of range throws std::out_of_range from at(),
    // which within_memory lets through unchanged.
    return within_memory([&] { return source_->load_sheet(index, names_.at(index)); });
}

CellValue Workbook::first_cell(std::size_t index) {
    return within_memory([&] { return source_->first_cell(index, names_.at(index)); });
}

}  // namespace tavrell
