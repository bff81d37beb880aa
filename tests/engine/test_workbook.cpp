/*
 * Checks the workbook reader from the outside: small packages are written into a temporary
 * directory or taken from fixtures, opened with Workbook::open, and then read back cell by cell or
 * refused with an expected message. Opening finds the sheets, while a sheet's cells are decoded
 * when sheet() or first_cell() asks for them, so damage inside a sheet shows only at that call.
 * The refusal tests therefore go through failure_of, which opens the workbook and reads each
 * sheet. The limits on cells, text and unpacked bytes form one budget per opened Workbook, so
 * tests that probe them open a new one for each order of reading.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/workbook.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using tavrell::test::fixture;
using tavrell::test::minimal_parts;
using tavrell::test::Parts;
using tavrell::test::sheet_xml;
using tavrell::test::TempDir;
using tavrell::test::write_zip;

namespace {

// A number gives the marker "<number>" instead of letting std::get throw, so a cell of the wrong
// kind fails its expectation with a readable value and the test goes on.
std::string text(const CellValue& v) {
    return is_text(v) ? std::get<std::string>(v) : "<number>";
}
// The counterpart of text(): a text cell gives -1e300, a value that none of the tests expects, so
// a wrong kind cannot pass as a number.
double number(const CellValue& v) {
    return is_text(v) ? -1e300 : std::get<double>(v);
}

// The message of refusing to open the workbook or any of its sheets.
std::string failure_of(const std::string& path, const WorkbookLimits& limits = {}) {
    // Opening alone does not decode the sheets, so each is read as well; otherwise a damaged sheet
    // part would go unnoticed. The result is empty when nothing fails, which the tests use to show
    // that a limit just suffices.
    return test::failure_of([&] {
        Workbook workbook = Workbook::open(path, limits);
        for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
            workbook.sheet(i);
    });
}

}  // namespace

// Indices count from zero. The values sit on both sides of each change in length, where an error
// of one in the letter arithmetic would show.
TEST(Workbook, ColumnLettersAndCellNames) {
    EXPECT_EQ(column_letters(0), "A");
    EXPECT_EQ(column_letters(25), "Z");
    EXPECT_EQ(column_letters(26), "AA");
    // There are 26 names of one letter and 26 * 26 = 676 of two, 702 together, so index 701 is the
    // last with two letters.
    EXPECT_EQ(column_letters(701), "ZZ");
    // The last of the 16384 columns an .xlsx sheet can have; the tests below use XFE, one further,
    // as a reference that is not valid.
    EXPECT_EQ(column_letters(16383), "XFD");
    // The row comes first and both count from zero: row 1, column 2 is the third column of the
    // second row.
    EXPECT_EQ(cell_name(1, 2), "C2");
}

// Texts of every size, empty ones among them, read back whole where one block of the store ends
// and the next begins, and beyond the largest block.
TEST(TextStore, TextsReadBackWholeAcrossBlocks) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 3000; ++i) {
        // Every seventh text is empty; the others run up to 1499 characters in a scattered order,
        // e.g. i = 41 gives 1517 % 1500 = 17. Ends of blocks thus fall at varying places within
        // the texts.
        const std::size_t length = i % 7 == 0 ? 0 : (i * 37) % 1500;
        texts.push_back(std::string(length, static_cast<char>('a' + i % 26)));
    }
    // One text of 3 MiB goes in the middle, so ordinary texts are added both before and after it,
    // and the indices behind it must still be right.
    texts.insert(texts.begin() + 1000, std::string(3u << 20, 'L'));
    TextStore store;
    for (const auto& text : texts)
        store.add(text);
    ASSERT_EQ(store.size(), texts.size());
    // Reading starts only after the last add, so texts stored early must have survived all later
    // growth of the store.
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(store.at(i), texts[i]) << "text " << i;
}

TEST(Workbook, ReadsSheetsInOrderWithNumbersTextsAndEmptyCells) {
    TempDir dir;
    std::string path = dir.file("book.xlsx");
    using R = test::FixtureRows;
    // The empty strings hold the place of cells without content, so that later values in the row
    // keep their column.
    test::write_xlsx(path, {{"First", R{{"Cycle", 1.5}, {std::string(), "x"}}},
                            {"Second", R{{std::string(), std::string(), 7.0}}},
                            {"Empty", R{}}});
    Workbook workbook = Workbook::open(path);
    ASSERT_EQ(workbook.sheet_count(), 3u);
    EXPECT_EQ(workbook.sheet_name(1), "Second");
    EXPECT_EQ(workbook.sheet_index("Empty"), 2u);
    // Names of sheets are matched with their letter case; a name not found gives an empty result,
    // not an index.
    EXPECT_FALSE(workbook.sheet_index("empty"));

    const Sheet& first = workbook.sheet(0);
    EXPECT_EQ(first.name(), "First");
    EXPECT_EQ(first.rows(), 2u);
    EXPECT_EQ(first.columns(), 2u);
    EXPECT_EQ(text(first.cell(0, 0)), "Cycle");
    EXPECT_EQ(number(first.cell(0, 1)), 1.5);
    EXPECT_EQ(text(first.cell(1, 0)), "");
    EXPECT_EQ(text(first.cell(9, 9)), "");  // outside the rectangle

    const Sheet& second = workbook.sheet(1);
    EXPECT_EQ(second.rows(), 1u);
    // The rectangle starts at A1 whatever the first cell with content is: a lone value in C1 makes
    // one row of three columns.
    EXPECT_EQ(second.columns(), 3u);
    EXPECT_EQ(number(second.cell(0, 2)), 7.0);
    // A sheet without content measures 0 by 0, not 1 by 1.
    EXPECT_EQ(workbook.sheet(2).rows(), 0u);
    EXPECT_EQ(workbook.sheet(2).columns(), 0u);
}

TEST(Workbook, FormattingAloneDoesNotExtendTheSheet) {
    TempDir dir;
    std::string path = dir.file("formatted.xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    // libxlsxwriter counts rows and columns from zero, so this is B2, the only cell with content;
    // it alone gives the expected 2 by 2.
    worksheet_write_number(sheet, 1, 1, 3.0, nullptr);
    // A blank with a format is stored as a cell record, and libxlsxwriter stores an empty string
    // with a format the same way. Were such records counted, the sheet would measure 31 rows by 13
    // columns.
    worksheet_write_blank(sheet, 20, 10, bold);
    worksheet_write_string(sheet, 30, 12, "", bold);
    // The file is written only on closing, so this must succeed before the reader opens the path.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    Workbook workbook = Workbook::open(path);
    EXPECT_EQ(workbook.sheet(0).rows(), 2u);
    EXPECT_EQ(workbook.sheet(0).columns(), 2u);
}

TEST(Workbook, ReadsEveryKindOfCell) {
    // The second entry is rich text: its runs are joined, and the phonetic hint in rPh is no part
    // of the text. The third is text that merely looks like a cell reference, with blanks around
    // it that must stay.
    std::string strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <si><t>plain</t></si>
        <si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space="preserve">text </t></r>
            <rPh><t>hint</t></rPh></si>
        <si><t xml:space="preserve"> A1 </t></si>
        <si><t>line_x000D_break</t></si></sst>)";
    // Row 2 holds one cell for each type attribute, formulas with their stored results, and at its
    // end a cell with a style but no value. The last row and its cells carry no reference at all.
    std::string rows = R"(<row r="1">
        <c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>
        <c r="D1" t="s"><v>3</v></c></row>
      <row r="2">
        <c r="A2" t="inlineStr"><is><t>inline</t></is></c>
        <c r="B2" t="b"><v>1</v></c><c r="C2" t="b"><v>0</v></c>
        <c r="D2"><f>1+1</f><v>2</v></c>
        <c r="E2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>
        <c r="F2" t="e"><v>#N/A</v></c>
        <c r="G2"><v>-1.5E-3</v></c>
        <c r="H2" s="3"/></row>
      <row><c t="n"><v>42</v></c><c><v>43</v></c></row>)";
    TempDir dir;
    std::string path = dir.file("kinds.xlsx");
    write_zip(path, minimal_parts(sheet_xml(rows), strings));

    Workbook workbook = Workbook::open(path);
    const Sheet& s = workbook.sheet(0);
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(s.columns(), 7u);  // H2 holds formatting only
    EXPECT_EQ(text(s.cell(0, 0)), "plain");
    // The runs "rich " and "text " joined. The blank at the end of the first stays although that
    // run does not ask for it with xml:space.
    EXPECT_EQ(text(s.cell(0, 1)), "rich text ");
    EXPECT_EQ(text(s.cell(0, 2)), " A1 ");
    // _x000D_ is the file format's escape for a carriage return and is decoded on reading.
    EXPECT_EQ(text(s.cell(0, 3)), "line\rbreak");
    EXPECT_EQ(text(s.cell(1, 0)), "inline");
    // Booleans read as the numbers 1 and 0, not as texts.
    EXPECT_EQ(number(s.cell(1, 1)), 1.0);
    EXPECT_EQ(number(s.cell(1, 2)), 0.0);
    // For a formula the result stored beside it is read; the formula itself is not evaluated.
    EXPECT_EQ(number(s.cell(1, 3)), 2.0);
    EXPECT_EQ(text(s.cell(1, 4)), "ab");
    // An error value reads as its text, so it can't be taken for a number.
    EXPECT_EQ(text(s.cell(1, 5)), "#N/A");
    EXPECT_DOUBLE_EQ(number(s.cell(1, 6)), -1.5e-3);
    // Rows and cells without references follow the previous ones.
    EXPECT_EQ(number(s.cell(2, 0)), 42.0);
    EXPECT_EQ(number(s.cell(2, 1)), 43.0);
}

TEST(Workbook, ToleratesOddButReadablePackages) {
    // Backslash entry names, part names in other letter case than the references, no
    // [Content_Types].xml, no dimension record, no shared strings part, a namespace prefix.
    std::string sheet =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <x:sheetData><x:row r="3"><x:c r="B3" t="inlineStr"><x:is><x:t>Cycle</x:t></x:is></x:c>
        </x:row></x:sheetData></x:worksheet>)";
    Parts parts = minimal_parts(sheet);
    // This relies on minimal_parts putting the shared strings last. Four parts remain, as many as
    // there are names below.
    parts.pop_back();  // no shared strings part
    // The names follow the order of minimal_parts: package relationships, workbook, workbook
    // relationships, sheet. A change of that order there would give the parts each other's names.
    const char* odd_names[] = {"_rels\\.rels", "XL\\Workbook.xml", "xl\\_rels\\workbook.xml.rels",
                               "xl/Worksheets/Sheet1.XML"};
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i].first = odd_names[i];
    TempDir dir;
    std::string path = dir.file("odd.xlsx");
    write_zip(path, parts);

    Workbook workbook = Workbook::open(path);
    ASSERT_EQ(workbook.sheet_count(), 1u);
    const Sheet& s = workbook.sheet(0);
    // The only cell is B3; the empty rows and the empty column before it count.
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(s.columns(), 2u);
    EXPECT_EQ(text(s.cell(2, 1)), "Cycle");
}

TEST(Workbook, FindsTheWorkbookWithoutPackageRelationships) {
    TempDir dir;
    std::string path = dir.file("no_rels.xlsx");
    Parts parts = minimal_parts(sheet_xml(R"(<row r="1"><c r="A1"><v>5</v></c></row>)"));
    // The package relationships come first in minimal_parts; without them nothing in the package
    // points to the workbook part.
    parts.erase(parts.begin());  // no _rels/.rels
    // Content types that are not even XML must not stop the reading either.
    parts.push_back({"[Content_Types].xml", "not xml at all <"});
    write_zip(path, parts);
    Workbook workbook = Workbook::open(path);
    EXPECT_EQ(number(workbook.sheet(0).cell(0, 0)), 5.0);
}

TEST(Workbook, CountsRowsByContentNotByTheDeclaredDimension) {
    TempDir dir;
    std::string path = dir.file("declared.xlsx");
    std::string rows =
        R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>)";
    // The declared range spans 1048576 * 16384 cells, far beyond the default limit of 4000000. A
    // reader that believed it would refuse this sheet of two rows.
    write_zip(path, minimal_parts(sheet_xml(rows, "", R"(<dimension ref="A1:XFD1048576"/>)")));
    Workbook workbook = Workbook::open(path);
    EXPECT_EQ(workbook.sheet(0).rows(), 2u);
    EXPECT_EQ(workbook.sheet(0).columns(), 2u);
}

TEST(Workbook, TheFormatIsToldByContentNotByName) {
    TempDir dir;
    // A zip package under the name of the older format, and below an .xls file under the name of
    // the newer one; both must open.
    std::string xlsx_named_xls = dir.file("really_xlsx.xls");
    test::write_xlsx(xlsx_named_xls, {{"S", test::FixtureRows{{1.0}}}});
    EXPECT_EQ(number(Workbook::open(xlsx_named_xls).sheet(0).cell(0, 0)), 1.0);

    std::string xls_named_xlsx = dir.file("really_xls.xlsx");
    std::filesystem::copy_file(fixture("readers/cfx_layout.xls"), xls_named_xlsx);
    EXPECT_EQ(text(Workbook::open(xls_named_xlsx).sheet(0).cell(0, 1)), "Cycle");
}

TEST(Workbook, ReadsXlsWorkbooks) {
    Workbook workbook = Workbook::open(fixture("readers/cfx_layout.xls"));
    ASSERT_EQ(workbook.sheet_count(), 2u);
    EXPECT_EQ(workbook.sheet_name(0), "FAM");
    EXPECT_EQ(workbook.sheet_name(1), "Run Information");
    const Sheet& s = workbook.sheet(0);
    EXPECT_EQ(s.rows(), 6u);
    EXPECT_EQ(s.columns(), 5u);
    EXPECT_EQ(text(s.cell(0, 0)), "");
    EXPECT_EQ(text(s.cell(0, 2)), "A1");
    // Column 1 is the one headed "Cycle", and the header takes row 0, so row 3 holds cycle 3.
    EXPECT_EQ(number(s.cell(3, 1)), 3.0);
    EXPECT_EQ(number(s.cell(5, 4)), 1250.25);
}

TEST(Workbook, XlsSheetDeclaringTheLargestDimensionIsCountedByContent) {
    // The .xls side of the test on declared dimensions: the size must come out as 6 by 5, from the
    // cells present.
    Workbook workbook = Workbook::open(fixture("readers/huge_declared_dimension.xls"));
    EXPECT_EQ(workbook.sheet(0).rows(), 6u);
    EXPECT_EQ(workbook.sheet(0).columns(), 5u);
}

TEST(Workbook, RefusesFilesThatAreNoWorkbook) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    std::string valid = dir.file("valid.xlsx");
    test::write_xlsx(valid, {{"S", test::FixtureRows{{1.0}}}});
    std::string whole = test::read_file(valid);
    // The signature of an OLE2 container followed by filler: it is recognised as an .xls file and
    // fails only further in, so its message differs from that of plain text.
    std::string ole2_garbage =
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x');
    // Half a zip file still begins like one but has lost the central directory at its end, so it's
    // told as an unreadable container and not as a file of another kind.
    const Case cases[] = {
        {"empty.xlsx", "", "not an Excel workbook"},
        {"garbage.xlsx", "this is plain text, not a workbook", "not an Excel workbook"},
        {"truncated.xlsx", whole.substr(0, whole.size() / 2), "zip container cannot be read"},
        {"garbage_ole2.xls", ole2_garbage, "The .xls workbook is damaged"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        test::write_file(path, c.bytes);
        EXPECT_NE(failure_of(path).find(c.expected), std::string::npos)
            << c.name << ": " << failure_of(path);
    }
    EXPECT_NE(failure_of(dir.file("missing.xlsx")).find("Cannot open"), std::string::npos);

    // A sound zip archive without a workbook part gets a message of its own, compared in full.
    std::string plain_zip = dir.file("plain.xlsx");
    write_zip(plain_zip, {{"readme.txt", "hello"}});
    EXPECT_EQ(failure_of(plain_zip), "The file is a zip archive but not an Excel workbook.");
}

TEST(Workbook, RefusesDamagedParts) {
    TempDir dir;
    struct Case {
        const char* name;
        Parts parts;
        const char* expected;
    };
    Parts missing_sheet = minimal_parts("");
    // Index 3 is the sheet part. The workbook still lists the sheet 'Data', so the message can
    // name it.
    missing_sheet.erase(missing_sheet.begin() + 3);
    Parts no_sheets = minimal_parts("");
    // Index 1 is the workbook part, replaced by one that is well formed but has an empty list of
    // sheets.
    no_sheets[1].second = "<workbook><sheets/></workbook>";
    // Each case breaks one thing in an otherwise readable package. The references lie just outside
    // the valid range: column XFE follows the last column XFD, and rows count from 1, so row 0
    // does not exist.
    const Case cases[] = {
        {"bad_xml.xlsx", minimal_parts("<worksheet><sheetData><row>"), "is not well-formed XML"},
        {"bad_strings.xlsx",
         minimal_parts(sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>4</v></c></row>)")),
         "refers to a shared text that does not exist"},
        {"bad_ref.xlsx", minimal_parts(sheet_xml(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")),
         "cell reference that is not valid"},
        {"bad_row.xlsx", minimal_parts(sheet_xml(R"(<row r="0"><c><v>1</v></c></row>)")),
         "row number that is not valid"},
        {"missing_sheet.xlsx", missing_sheet, "the sheet 'Data' is missing"},
        {"no_sheets.xlsx", no_sheets, "the part 'xl/workbook.xml' lists no sheet"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        write_zip(path, c.parts);
        std::string message = failure_of(path);
        // Two things are asked of each message: the general wording that the workbook is damaged,
        // and the particular cause.
        EXPECT_NE(message.find("The workbook is damaged"), std::string::npos)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(Workbook, RefusesEncryptedWorkbooks) {
    const std::string expected = "The workbook is encrypted";
    // An office program's password protection: an OLE2 container around the package.
    EXPECT_EQ(failure_of(fixture("readers/encrypted_package.xlsx")).rfind(expected, 0), 0u);

    // A zip archive whose entries are encrypted.
    TempDir dir;
    std::string path = dir.file("zip_encrypted.xlsx");
    write_zip(path, minimal_parts(sheet_xml("")));
    int error = 0;
    // The archive was written unencrypted and is now opened again to change its entries in place.
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        ASSERT_EQ(zip_file_set_encryption(zip, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "pw"),
                  0);
    // libzip carries out the changes only on closing; before this the file on disk is still the
    // unencrypted one.
    ASSERT_EQ(zip_close(zip), 0);
    EXPECT_EQ(failure_of(path).rfind(expected, 0), 0u) << failure_of(path);
}

TEST(Workbook, RefusesAPartThatUnpacksBeyondTheLimit) {
    // A zip bomb in small: 4 MiB of blanks compress to a few kilobytes.
    TempDir dir;
    std::string path = dir.file("bomb.xlsx");
    std::string padding(4u << 20, ' ');
    write_zip(path,
              minimal_parts(sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)" + padding)));
    // The file itself stays below 64 KiB, so the refusal can only come from the unpacked size.
    EXPECT_LT(std::filesystem::file_size(path), 64u << 10);
    WorkbookLimits limits;
    // 1 MiB, against a part of a little more than 4 MiB.
    limits.part_bytes = 1u << 20;
    EXPECT_NE(failure_of(path, limits).find("too large to be a plate export"), std::string::npos);
    EXPECT_EQ(failure_of(path), "");  // within the default limit

    // The same archive declaring a small size for the part: still refused, never unpacked.
    std::string bytes = test::read_file(path);
    std::string sheet_size = dir.file("sheet_size");
    // The unpacked size of the sheet part, put together from the wrapper, the padding and the row.
    // It must equal the real size exactly, or the search below finds nothing.
    std::uint32_t real = static_cast<std::uint32_t>(
        sheet_xml("").size() + padding.size() +
        std::string(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").size());
    // Zip headers hold sizes as four bytes, lowest first; the bytes taken from memory match them
    // on a little-endian machine.
    std::string declared(reinterpret_cast<const char*>(&real), 4);
    std::uint32_t small = 100;
    int patched = 0;
    for (auto at = bytes.find(declared); at != std::string::npos;
         at = bytes.find(declared, at + 4)) {
        bytes.replace(at, 4, reinterpret_cast<const char*>(&small), 4);
        ++patched;
    }
    EXPECT_EQ(patched, 2);  // local header and central directory
    std::string lying = dir.file("lying.xlsx");
    test::write_file(lying, bytes);
    std::string message = failure_of(lying, limits);
    // Either refusal will do: the excess may be noticed as a size over the limit or as a
    // contradiction to the declared size.
    EXPECT_TRUE(message.find("too large") != std::string::npos ||
                message.find("damaged") != std::string::npos)
        << message;
}

TEST(Workbook, RefusesSheetsBeyondTheCellLimit) {
    TempDir dir;
    std::string far = dir.file("far.xlsx");
    // One stored cell in the far corner: what counts is the rectangle the sheet spans, not the
    // number of cells written.
    write_zip(far,
              minimal_parts(sheet_xml(R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)")));
    EXPECT_EQ(failure_of(far),
              "The workbook is too large to be a plate export: its sheets span more than 4000000 "
              "cells; the workbook was not read.");

    std::string many = dir.file("many.xlsx");
    std::string rows;
    // 50 rows of two cells make 100, so a limit of 99 refuses the sheet and a limit of 100 accepts
    // it: the limit itself is still allowed.
    for (int r = 1; r <= 50; ++r)
        rows += "<row><c><v>1</v></c><c><v>2</v></c></row>";
    write_zip(many, minimal_parts(sheet_xml(rows)));
    WorkbookLimits limits;
    limits.cells = 99;
    EXPECT_NE(failure_of(many, limits).find("too large"), std::string::npos);
    limits.cells = 100;
    EXPECT_EQ(failure_of(many, limits), "");
}

TEST(Workbook, DoesNotExpandEntities) {
    TempDir dir;
    std::string secret = dir.file("secret.txt");
    test::write_file(secret, "SECRET");
    // One entity points to a file that really exists and one is defined in place. Had either been
    // expanded, its content would stand in the cell instead of the reference.
    std::string doctype = "<!DOCTYPE worksheet [<!ENTITY xxe SYSTEM \"file://" + secret +
                          "\"><!ENTITY lol \"lollollol\">]>";
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&xxe;&lol;</t></is></c></row>)";
    std::string path = dir.file("entities.xlsx");
    write_zip(path, minimal_parts(sheet_xml(rows, doctype)));
    Workbook workbook = Workbook::open(path);
    EXPECT_EQ(text(workbook.sheet(0).cell(0, 0)), "&xxe;&lol;");  // left as written
}

TEST(Workbook, FirstCellReadsAsTheDecodedSheetsFirstCell) {
    // The sheets differ in what A1 is: a shared text, a number without reference, absent because
    // the content starts to its right or below it, present with a style only, or absent with the
    // whole sheet empty.
    const Parts sheets = {
        {"text", sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c>
                              </row><row r="2"><c r="A2"><v>3</v></c></row>)")},
        {"number", sheet_xml(R"(<row><c><v>5</v></c></row>)")},
        {"starts in B1", sheet_xml(R"(<row r="1"><c r="B1"><v>1</v></c></row>)")},
        {"starts in row 2", sheet_xml(R"(<row r="2"><c r="A2"><v>1</v></c></row>)")},
        {"blank A1", sheet_xml(R"(<row r="1"><c r="A1" s="1"/><c r="B1"><v>1</v></c></row>)")},
        {"empty", sheet_xml("")},
    };
    TempDir dir;
    std::string path = dir.file("first_cells.xlsx");
    write_zip(path, test::workbook_parts(sheets, "<sst><si><t>Amplification Plots</t></si></sst>"));
    Workbook workbook = Workbook::open(path);
    ASSERT_EQ(workbook.sheet_count(), sheets.size());
    // The shortcut must agree with the full decoding, also where A1 is absent and both give the
    // empty cell.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        EXPECT_EQ(workbook.first_cell(i), workbook.sheet(i).cell(0, 0)) << sheets[i].first;
    // Two values are checked outright as well, since the comparison above would pass if both ways
    // of reading were wrong alike.
    EXPECT_EQ(text(workbook.first_cell(0)), "Amplification Plots");
    EXPECT_EQ(number(workbook.first_cell(1)), 5.0);
}

TEST(Workbook, FirstCellLeavesTheRestOfTheSheetUnread) {
    // Row 2 is damaged: the first cell reads, the whole sheet does not.
    TempDir dir;
    std::string path = dir.file("damaged_below.xlsx");
    write_zip(path, minimal_parts(sheet_xml(R"(<row r="1"><c r="A1"><v>7</v></c></row>
                                               <row r="2"><c r="XFE2"><v>1</v></c></row>)")));
    Workbook workbook = Workbook::open(path);
    // first_cell must come to its answer before the reference in row 2 is looked at; reading the
    // whole sheet from the same workbook then fails on it.
    EXPECT_EQ(number(workbook.first_cell(0)), 7.0);
    EXPECT_NE(test::failure_of([&] { workbook.sheet(0); }).find("cell reference that is not valid"),
              std::string::npos);
}

TEST(Workbook, OneBudgetCoversAllSheetsOfTheWorkbook) {
    // Three sheets of 40 cells each: any two fit in a budget of 100 cells, the third does not,
    // whether its cells hold values or are empty.
    std::string values, empties;
    // 20 rows of two cells are 40 cells per sheet: two sheets take 80 of the 100, a third would
    // need 120.
    for (int r = 0; r < 20; ++r) {
        values += "<row><c><v>1</v></c><c><v>2</v></c></row>";
        empties += "<row><c/><c/></row>";
    }
    TempDir dir;
    std::string path = dir.file("three.xlsx");
    write_zip(path,
              test::workbook_parts(
                  {{"a", sheet_xml(values)}, {"b", sheet_xml(empties)}, {"c", sheet_xml(values)}}));
    WorkbookLimits limits;
    limits.cells = 100;
    const std::string too_large =
        "The workbook is too large to be a plate export: its sheets span more than 100 cells; the "
        "workbook was not read.";
    for (std::size_t last : {0u, 1u, 2u}) {  // the last one read is refused, whichever it is
        // Opened anew in each round, because the budget belongs to the Workbook and the round
        // before has used it up.
        Workbook workbook = Workbook::open(path, limits);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i != last) {
                EXPECT_EQ(workbook.sheet(i).name(), workbook.sheet_name(i));
            }
        }
        EXPECT_EQ(test::failure_of([&] { workbook.sheet(last); }), too_large) << last;
    }
    Workbook again = Workbook::open(path, limits);
    // The same sheet read three times takes 40, 80 and then 120 cells, so callers should keep a
    // decoded sheet rather than ask for it again.
    again.sheet(0);
    again.sheet(0);
    EXPECT_EQ(test::failure_of([&] { again.sheet(0); }), too_large);  // each reading counts

    // Texts likewise: two sheets of 60 bytes of text against a budget of 100 bytes.
    std::string texts =
        R"(<row><c t="inlineStr"><is><t>)" + std::string(60, 't') + "</t></is></c></row>";
    write_zip(path, test::workbook_parts({{"a", sheet_xml(texts)}, {"b", sheet_xml(texts)}}));
    // Back to the defaults, so that the limit on cells set above plays no part and only the one on
    // text can refuse.
    limits = {};
    limits.text_bytes = 100;
    Workbook texts_book = Workbook::open(path, limits);
    EXPECT_EQ(texts_book.sheet(0).rows(), 1u);
    EXPECT_EQ(test::failure_of([&] { texts_book.sheet(1); }),
              "The workbook is too large to be a plate export: its cells hold more than 100 bytes "
              "of text; the workbook was not read.");

    // And the bytes unpacked, each time a part is read: blanks cost no cell, but time.
    const std::string padded = sheet_xml(std::string(600'000, ' '));
    write_zip(path, test::workbook_parts({{"a", padded}, {"b", padded}}));
    limits = {};
    limits.unpacked_bytes = 1'000'000;
    Workbook padded_book = Workbook::open(path, limits);
    // An empty sheet gives an empty first cell, yet looking for it unpacks some 600000 bytes. The
    // second sheet would fit the budget alone and is refused only because those bytes were
    // counted.
    EXPECT_EQ(padded_book.first_cell(0), CellValue(std::string()));
    EXPECT_EQ(test::failure_of([&] { padded_book.sheet(1); }),
              "The workbook is too large to be a plate export: its parts unpack to more than "
              "1000000 bytes; the workbook was not read.");
}

TEST(Workbook, RefusesEntriesThatNameTheSamePart) {
    // Each alias holds another sheet than the real part and comes first in the archive.
    const std::string alias_sheet =
        sheet_xml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>alias</t></is></c></row>)");
    // The names reach the same part by letter case, backslashes, a leading slash or dot segments,
    // so names must be normalised before they are compared.
    const char* aliases[] = {"XL/Foo/../Worksheets/SHEET1.XML", "xl\\worksheets\\sheet1.xml",
                             "xl/Worksheets/Sheet1.xml", "/xl/./worksheets/sheet1.xml",
                             "xl/worksheets/sheet1.xmm"};  // patched into an exact copy below
    TempDir dir;
    for (const char* alias : aliases) {
        Parts parts = minimal_parts(sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
        // The alias goes first: a reader that quietly took the first match would show the text
        // "alias" instead of the number 1.
        parts.insert(parts.begin(), {alias, alias_sheet});
        std::string path = dir.file("aliased.xlsx");
        write_zip(path, parts);
        if (std::string_view(alias).ends_with(".xmm")) {
            std::string bytes = test::read_file(path);
            // The name stands in the local header and in the central directory. Each patch removes
            // one match, so the loop ends, and since the length stays the same no offset in the
            // archive moves.
            for (auto at = bytes.find(alias); at != std::string::npos; at = bytes.find(alias))
                bytes[at + std::strlen(alias) - 1] = 'l';
            test::write_file(path, bytes);
        }
        EXPECT_EQ(failure_of(path),
                  "The workbook is damaged: it holds two entries for the part "
                  "'xl/worksheets/sheet1.xml'.")
            << alias;
    }
}

TEST(Workbook, OpensARealExportWithBackslashNamesAndLowerCaseContentTypes) {
    std::string path = test::real_export("cfx_wgatool_lmd96_backslashzip.xlsx");
    // Without the export the test is reported as skipped, not as passed.
    if (path.empty())
        GTEST_SKIP() << "the shared real exports are absent; this real CFX export was not read";
    Workbook workbook = Workbook::open(path);
    ASSERT_GE(workbook.sheet_count(), 1u);
    EXPECT_EQ(workbook.sheet_name(0), "SYBR");
    const Sheet first = workbook.sheet(0);
    EXPECT_EQ(text(first.cell(0, 1)), "Cycle");
    EXPECT_EQ(text(first.cell(0, 2)), "A1");
    EXPECT_EQ(first.rows(), 49u);
    // A1 stands in column 2, so two columns come before the wells and 96 remain from A1 on.
    EXPECT_EQ(first.columns(), 98u);
}
