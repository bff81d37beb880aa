// Texts with characters of three and four bytes in UTF-8 (U+1000-U+1FFF, U+3000-U+3FFF and
// beyond U+FFFF) read back exactly from .xlsx shared and inline strings, written as UTF-8, as
// character references and in a UTF-16 part. The .xls side is biff8_decoding.xls, read cell
// by cell against xls_cells.tsv.
#include <string>

#include <gtest/gtest.h>

#include "engine/workbook.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using namespace tavrell::test;

namespace {

// "ẞက῿ あカ　㿿 🧪𐐀": U+1E9E U+1000 U+1FFF, U+3042 U+30AB U+3000 U+3FFF, U+1F9EA
// U+10400.
const std::string kText =
    "\xE1\xBA\x9E\xE1\x80\x80\xE1\xBF\xBF \xE3\x81\x82\xE3\x82\xAB\xE3\x80\x80\xE3\xBF\xBF "
    "\xF0\x9F\xA7\xAA\xF0\x90\x90\x80";
const std::string kReferences =
    "&#x1E9E;&#x1000;&#8191; &#x3042;&#x30AB;&#x3000;&#x3FFF; &#x1F9EA;&#66560;";

std::string utf16_little_endian(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text)
        bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return bytes;
}

std::string text_of(const CellValue& v) {
    return is_text(v) ? std::get<std::string>(v) : "(a number)";
}

}  // namespace

TEST(WideCharacters, SharedAndInlineStringsReadBackExactly) {
    const std::string strings = "<sst><si><t>" + kText + "</t></si><si><t>" + kReferences +
                                "</t></si><si><r><t>" + kText.substr(0, 10) + "</t></r><r><t>" +
                                kText.substr(10) + "</t></r></si></sst>";
    const std::string rows =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
        R"(<c r="C1" t="s"><v>2</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>)" +
        kText + R"(</t></is></c><c r="B2" t="inlineStr"><is><t>)" + kReferences +
        "</t></is></c></row>";
    TempDir dir;
    const std::string path = dir.file("wide.xlsx");
    write_zip(path, minimal_parts(sheet_xml(rows), strings));
    Workbook book = Workbook::open(path);
    const Sheet s = book.sheet(0);
    for (const auto& [row, column] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}})
        EXPECT_EQ(text_of(s.cell(row, column)), kText) << row << " " << column;
}

TEST(WideCharacters, SharedStringsInUtf16ReadBackExactly) {
    const std::u16string text = u"\u1E9E\u1000\u1FFF \u3042\u30AB\u3000\u3FFF \U0001F9EA\U00010400";
    const std::string strings = utf16_little_endian(u"<sst><si><t>" + text + u"</t></si></sst>");
    TempDir dir;
    const std::string path = dir.file("wide16.xlsx");
    write_zip(path, minimal_parts(sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
                                  strings));
    Workbook book = Workbook::open(path);
    EXPECT_EQ(text_of(book.sheet(0).cell(0, 0)), kText);
}
