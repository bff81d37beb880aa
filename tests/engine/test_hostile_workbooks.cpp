// Workbooks built to place a cell elsewhere than a spreadsheet program shows it, to carry text
// that no output could hold alike, or to exhaust memory in the archive's directory, in one
// element's attributes or in .xls records: each is read as the program shows it or refused.
// Memory is measured in a child process.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/workbook.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xls_fixture.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/common/zip_fixture.hpp"

using namespace tavrell;
using test::TempDir;

namespace {

// Within the bound the program keeps for reading any input file. AddressSanitizer's shadow
// memory and quarantine alone come near it, so the sanitizer build only records the figures.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMostMemoryMiB = 4096;
#else
constexpr long kMostMemoryMiB = 300;
#endif

std::string le(std::uint64_t value, std::size_t width) {
    std::string bytes;
    for (std::size_t i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The message of refusing the workbook or its first sheet.
std::string refusal(const std::string& path, const WorkbookLimits& limits = {}) {
    return test::failure_of([&] { Workbook::open(path, limits).sheet(0); });
}

std::string xlsx(const TempDir& dir, const std::string& name, const std::string& rows,
                 const std::string& strings = "<sst/>") {
    std::string path = dir.file(name);
    test::write_zip(path, test::minimal_parts(test::sheet_xml(rows), strings));
    return path;
}

std::string directory_bomb(const TempDir& dir, std::size_t count) {
    std::string path = dir.file("directory_bomb.xlsx");
    test::write_file(path, test::zip_directory_bomb(count));
    return path;
}

// One cell element with `count` attributes of different names, in a small compressed file.
std::string attribute_bomb(const TempDir& dir, std::size_t count) {
    std::string cell = "<row r=\"1\"><c r=\"A1\"";
    cell.reserve(count * 12 + 100);
    for (std::size_t i = 0; i < count; ++i)
        cell.append(" a").append(std::to_string(i)).append("=\"\"");
    cell += "><v>1</v></c></row>";
    return xlsx(dir, "attribute_bomb.xlsx", cell);
}

// An .xls whose workbook part holds a record followed by `count` CONTINUE records of no data.
std::string continue_bomb(const TempDir& dir, std::size_t count) {
    std::string globals = test::biff_record(0x0022, le(0, 2));
    globals.reserve(globals.size() + 4 * count);
    const std::string empty_continue = test::biff_record(0x003C, "");
    for (std::size_t i = 0; i < count; ++i)
        globals += empty_continue;
    std::string path = dir.file("continue_bomb.xls");
    test::write_xls(path, test::biff8_stream(globals, ""));
    return path;
}

// An .xls of `bytes` in records that hold nothing the reader takes.
std::string ordinary_records(const TempDir& dir, std::size_t bytes) {
    const std::string record = test::biff_record(0x0000, std::string(8000, 'x'));
    std::string sheet;
    sheet.reserve(bytes + record.size());
    while (sheet.size() < bytes)
        sheet += record;
    sheet += test::number_record(0, 0, 1.5);
    std::string path = dir.file("ordinary.xls");
    test::write_xls(path, test::biff8_stream("", sheet));
    return path;
}

// A BIFF8 LABEL cell of UTF-16 units.
std::string label_record(std::uint16_t row, std::uint16_t column, const std::u16string& text) {
    std::string data = le(row, 2) + le(column, 2) + le(0, 2) + le(text.size(), 2) + '\x01';
    for (char16_t unit : text)
        data += le(unit, 2);
    return test::biff_record(0x0204, data);
}

}  // namespace

TEST(HostileWorkbooks, ACellLiesWhereItsOwnReferenceSays) {
    TempDir dir;
    // Without a row number the row is the cell's; cells without references follow it.
    Sheet sheet = Workbook::open(xlsx(dir, "rowless.xlsx",
                                      R"(<row><c r="B3"><v>7</v></c><c><v>8</v></c></row>)"))
                      .sheet(0);
    ASSERT_EQ(sheet.rows(), 3u);
    EXPECT_EQ(std::get<double>(sheet.cell(2, 1)), 7.0);
    EXPECT_EQ(std::get<double>(sheet.cell(2, 2)), 8.0);

    // Two rows whose cells carry each other's references: refused, not read swapped.
    const std::string swapped = xlsx(dir, "swapped.xlsx",
                                     R"(<row r="1"><c r="A2"><v>1</v></c></row>
                                        <row r="2"><c r="A1"><v>2</v></c></row>)");
    EXPECT_EQ(refusal(swapped),
              "The workbook is damaged: the part 'xl/worksheets/sheet1.xml' holds the cell 'A2' "
              "in row 1.");
    const std::string later = xlsx(dir, "later.xlsx",
                                   R"(<row><c r="C2"><v>1</v></c><c r="D9"><v>2</v></c></row>)");
    EXPECT_NE(refusal(later).find("holds the cell 'D9' in row 2"), std::string::npos);
}

TEST(HostileWorkbooks, TextThatNoOutputCouldHoldIsRefusedNamingTheCell) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string cell_fault = "The workbook is damaged: the cell ";
    const std::string xml_fault =
        "The workbook is damaged: the part 'xl/worksheets/sheet1.xml' is not well-formed XML (";
    const Case cases[] = {
        {xlsx(dir, "escaped_nul.xlsx",
              R"(<row r="2"><c r="C2" t="inlineStr"><is><t>A1_x0000_zz</t></is></c></row>)"),
         cell_fault + "C2 of the sheet 'Data' holds the character U+0000, which text may not "
                      "hold."},
        {xlsx(dir, "escaped_surrogate.xlsx",
              R"(<row r="1"><c r="A1" t="str"><v>_xD800_</v></c></row>)"),
         cell_fault + "A1 of the sheet 'Data' holds the character U+D800, which text may not "
                      "hold."},
        {xlsx(dir, "reference_nul.xlsx",
              R"(<row r="1"><c r="A1" t="inlineStr"><is><t>A1&#0;zz</t></is></c></row>)"),
         xml_fault + "the character reference '&#0;' does not stand for a character XML "
                     "allows)."},
        {xlsx(dir, "latin1.xlsx", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t>"
                                  "</is></c></row>"),
         xml_fault + "bytes that are not UTF-8)."},
        {xlsx(dir, "shared_text.xlsx", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)",
              "<sst><si><t>A&#1;</t></si></sst>"),
         "The workbook is damaged: the part 'xl/sharedstrings.xml' is not well-formed XML (the "
         "character reference '&#1;' does not stand for a character XML allows)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.path), c.message) << c.path;

    const std::string declared = dir.file("declared.xlsx");
    test::write_zip(declared,
                    test::minimal_parts("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                        "<worksheet><sheetData/></worksheet>"));
    EXPECT_NE(refusal(declared).find("declares the encoding 'ISO-8859-1'"), std::string::npos);

    // The .xls texts are UTF-16: a lone surrogate or a control character is refused alike.
    for (const std::u16string& text : {std::u16string(u"A1") + char16_t(0xD800),
                                       std::u16string(u"A1\u0001")}) {
        const std::string path = dir.file("label.xls");
        test::write_xls(path, test::biff8_stream("", label_record(1, 1, text)));
        EXPECT_EQ(refusal(path).rfind(cell_fault + "B2 of the sheet 'Data' holds the character U+",
                                      0),
                  0u)
            << refusal(path);
    }
    const std::string good = dir.file("good.xls");
    test::write_xls(good, test::biff8_stream("", label_record(0, 0, u"G4 \u00B5")));
    EXPECT_EQ(std::get<std::string>(Workbook::open(good).sheet(0).cell(0, 0)), "G4 \xC2\xB5");
}

TEST(HostileWorkbooks, ZipDirectoriesAreCheckedAgainstTheFileFirst) {
    TempDir dir;
    std::string bytes = test::read_file(directory_bomb(dir, 3));
    // The end record's directory size, made larger than the file.
    bytes.replace(bytes.size() - 22 - 20 - 56 + 40, 8, le(1u << 30, 8));
    const std::string too_long = dir.file("too_long.xlsx");
    test::write_file(too_long, bytes);
    EXPECT_EQ(refusal(too_long),
              "The workbook is damaged: its zip container's directory does not fit in the file.");
}

TEST(HostileWorkbooks, MemoryBombsAreRefusedWithinBoundedMemory) {
    TempDir dir;
    struct Case {
        std::string what;
        std::string path;
        std::string message;  // a part of the refusal's message
    };
    const Case cases[] = {
        {"two million zip entries sharing one local header", directory_bomb(dir, 2'000'000),
         "its zip archive lists more than 100000 entries"},
        {"five million attributes on one cell", attribute_bomb(dir, 5'000'000),
         "an element with more than 64 attributes"},
        {"25 million empty CONTINUE records in a 100 MB .xls", continue_bomb(dir, 25'000'000),
         "too large to be a plate export"},
        {"a 250 MB .xls of ordinary records", ordinary_records(dir, 250u << 20),
         "too large to be a plate export"},
    };
    for (const auto& c : cases) {
        test::ChildOutcome outcome = test::run_in_child([&] { return refusal(c.path); });
        ASSERT_TRUE(outcome.finished) << c.what << ": the child did not finish";
        EXPECT_NE(outcome.result.find(c.message), std::string::npos)
            << c.what << ": " << outcome.result;
        EXPECT_LT(outcome.peak_mib, kMostMemoryMiB) << c.what;
        RecordProperty(c.what, std::to_string(outcome.peak_mib) + " MiB");
        std::filesystem::remove(c.path);
    }
    // An .xls just within its size bound is read in bounded memory too.
    const std::string within = ordinary_records(dir, 30u << 20);
    test::ChildOutcome outcome = test::run_in_child([&] {
        return std::to_string(std::get<double>(Workbook::open(within).sheet(0).cell(0, 0)));
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, "1.500000");
    EXPECT_LT(outcome.peak_mib, kMostMemoryMiB);
    RecordProperty("a 30 MB .xls of ordinary records, read",
                   std::to_string(outcome.peak_mib) + " MiB");
}

TEST(HostileWorkbooks, ContinuePiecesCountAgainstTheBudget) {
    TempDir dir;
    WorkbookLimits limits;
    limits.cells = 1000;
    EXPECT_EQ(refusal(continue_bomb(dir, 2000), limits),
              "The workbook is too large to be a plate export: its sheets span more than 1000 "
              "cells; the workbook was not read.");
    EXPECT_EQ(refusal(continue_bomb(dir, 900), limits), "");
}

namespace {

// A sheet of `rows` rows of `columns` cells, each `cell` (without references), in an .xlsx
// with the given shared texts.
std::string full_sheet(const TempDir& dir, const std::string& name, std::size_t rows,
                       std::size_t columns, const std::string& cell,
                       const std::string& strings = "<sst/>") {
    std::string row = "<row>";
    for (std::size_t c = 0; c < columns; ++c)
        row += cell;
    row += "</row>";
    std::string data;
    data.reserve(rows * row.size());
    for (std::size_t r = 0; r < rows; ++r)
        data += row;
    return xlsx(dir, name, data, strings);
}

// An .xls of `rows` MULRK records of 256 numbers each: the value of (r, c) is r + c.
std::string mulrk_sheet(const TempDir& dir, std::size_t rows) {
    std::string sheet;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string data = le(r, 2) + le(0, 2);
        for (std::size_t c = 0; c < 256; ++c)
            data += le(0, 2) + le(((r + c) << 2) | 2, 4);  // an integer RK
        sheet += test::biff_record(0x00BD, data + le(255, 2));
    }
    std::string path = dir.file("mulrk.xls");
    test::write_xls(path, test::biff8_stream("", sheet));
    return path;
}

// An .xls of `rows` rows of 256 LABELSST cells, each the one shared text `text`, as large as
// the file's size bound lets it be.
std::string shared_text_xls(const TempDir& dir, std::size_t rows, const std::string& text) {
    const std::string sst = test::biff_record(
        0x00FC, le(rows * 256, 4) + le(1, 4) + le(text.size(), 2) + '\0' + text);
    std::string sheet;
    sheet.reserve(rows * 256 * 14);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < 256; ++c)
            sheet += test::biff_record(0x00FD, le(r, 2) + le(c, 2) + le(0, 2) + le(0, 4));
    std::string path = dir.file("labelsst.xls");
    test::write_xls(path, test::biff8_stream(sst, sheet));
    return path;
}

// The sheet's size and the values of three of its cells, as text.
std::string read_corners(const std::string& path) {
    Sheet sheet = Workbook::open(path).sheet(0);
    auto text = [&](std::size_t r, std::size_t c) {
        const CellValue value = sheet.cell(r, c);
        return is_text(value) ? std::get<std::string>(value)
                              : std::to_string(std::get<double>(value));
    };
    const std::size_t last_row = sheet.rows() - 1, last_column = sheet.columns() - 1;
    return std::to_string(sheet.rows()) + "x" + std::to_string(sheet.columns()) + " " +
           text(0, 0) + " " + text(last_row / 2, 1) + " " + text(last_row, last_column);
}

}  // namespace

// The largest sheets the cell budget lets in are read within the memory bound too: numbers,
// one long text in every cell, and an .xls of packed numbers.
TEST(HostileWorkbooks, SheetsAtTheCellBudgetAreReadWithinBoundedMemory) {
    TempDir dir;
    const std::string text(31, 'w');
    struct Case {
        std::string what;
        std::function<std::string()> make;
        std::string corners;
    };
    const Case cases[] = {
        {"four million numbers",
         [&] { return full_sheet(dir, "numbers.xlsx", 2000, 2000, "<c><v>2.5</v></c>"); },
         "2000x2000 2.500000 2.500000 2.500000"},
        {"a 31-byte shared text in every cell of 1999 x 2001",
         [&] {
             return full_sheet(dir, "texts.xlsx", 1999, 2001, R"(<c t="s"><v>0</v></c>)",
                               "<sst><si><t>" + text + "</t></si></sst>");
         },
         "1999x2001 " + text + " " + text + " " + text},
        {"an .xls of 15625 rows of 256 numbers", [&] { return mulrk_sheet(dir, 15625); },
         "15625x256 0.000000 7813.000000 15879.000000"},
        {"an .xls of 9300 rows of 256 cells of one 55-byte shared text",
         [&] { return shared_text_xls(dir, 9300, std::string(55, 'x')); },
         "9300x256 " + std::string(55, 'x') + " " + std::string(55, 'x') + " " +
             std::string(55, 'x')},
    };
    for (const auto& c : cases) {
        const std::string path = c.make();
        test::ChildOutcome outcome = test::run_in_child([&] { return read_corners(path); });
        ASSERT_TRUE(outcome.finished) << c.what << ": the child did not finish";
        EXPECT_EQ(outcome.result, c.corners) << c.what;
        EXPECT_LT(outcome.peak_mib, kMostMemoryMiB) << c.what;
        RecordProperty(c.what, std::to_string(outcome.peak_mib) + " MiB");
        std::filesystem::remove(path);
    }
}
