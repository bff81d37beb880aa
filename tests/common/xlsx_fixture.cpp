/*
 * Makes .xlsx files in two ways: write_xlsx hands cell values to libxlsxwriter, while the other
 * functions assemble the XML parts as strings and pack them with libzip. For a hand-made workbook,
 * sheet_xml wraps the rows, workbook_parts adds the package parts around the sheets, and write_zip
 * or write_zip_repeating stores the list. The sheet numbers tie these parts together: the same n
 * gives the relationship id, the target and the part name, so they must change together.
 */
#include "tests/common/xlsx_fixture.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace tavrell::test {

void write_xlsx(const std::string& path, const std::vector<FixtureSheet>& sheets) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (!workbook)
        throw std::runtime_error("cannot create " + path);
    for (const auto& sheet : sheets) {
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.name.c_str());
        if (!worksheet)
            throw std::runtime_error("cannot add the sheet " + sheet.name);
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const CellValue& v = sheet.rows[r][c];
                auto row = static_cast<lxw_row_t>(r);
                auto column = static_cast<lxw_col_t>(c);
                // An empty text writes nothing, so the file has no cell at that place rather than
                // a cell with an empty string.
                if (!is_text(v))
                    worksheet_write_number(worksheet, row, column, std::get<double>(v), nullptr);
                else if (!std::get<std::string>(v).empty())
                    worksheet_write_string(worksheet, row, column, std::get<std::string>(v).c_str(),
                                           nullptr);
            }
        }
    }
    // libxlsxwriter assembles and saves the file on closing, so a path that cannot be written
    // shows up here.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write " + path);
}

std::string failure_of(const std::function<void()>& action) {
    try {
        // Exceptions of types other than Failure pass through to the caller.
        action();
    } catch (const Failure& f) {
        return f.what();
    }
    return "";
}

void write_zip(const std::string& path, const Parts& parts) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The ASSERT macros return from this function alone, which is why it returns void; the caller
    // carries on after a failure.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : parts) {
        // The last argument leaves the buffer with the caller. libzip reads it during zip_close,
        // so `parts` must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(zip), 0);
}

void write_zip_repeating(const std::string& path, const Parts& parts, const std::string& content,
                         const std::vector<std::string>& names) {
    std::string once = path + ".once";
    // An archive with a single entry does the compression; its entry 0 is the source of all the
    // copies below.
    write_zip(once, {{"part", content}});
    int error = 0;
    zip_t* source = zip_open(once.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(source, nullptr);
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : parts)
        ASSERT_GE(
            zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0),
                         ZIP_FL_ENC_UTF_8),
            0);
    // ZIP_FL_COMPRESSED takes over the deflated bytes as they are, and the range from 0 with
    // length -1 covers the whole entry. Each name needs a source of its own, because zip_file_add
    // takes ownership of it.
    for (const auto& name : names)
        ASSERT_GE(zip_file_add(zip, name.c_str(),
                               zip_source_zip(zip, source, 0, ZIP_FL_COMPRESSED, 0, -1),
                               ZIP_FL_ENC_UTF_8),
                  0);
    // The copies are read from `source` during this close, so the helper archive may be discarded
    // and deleted only afterwards.
    ASSERT_EQ(zip_close(zip), 0);
    zip_discard(source);
    std::remove(once.c_str());
}

namespace {

const char* kRootRels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

const char* kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string workbook_xml(const Parts& sheets) {
    std::string xml = R"(<?xml version="1.0"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    // Sheet n refers to rId n, the id that workbook_rels gives to its part. Names are inserted
    // unescaped, so they must not contain characters that XML reserves, such as & or a quote.
    for (std::size_t n = 1; n <= sheets.size(); ++n)
        xml += "<sheet name=\"" + sheets[n - 1].first + "\" sheetId=\"" + std::to_string(n) +
               "\" r:id=\"rId" + std::to_string(n) + "\"/>";
    return xml + "</sheets></workbook>";
}

std::string workbook_rels(std::size_t sheet_count) {
    std::string xml = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    auto relationship = [&](std::size_t id, const char* type, const std::string& target) {
        xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + kRelationshipTypes +
               type + "\" Target=\"" + target + "\"/>";
    };
    for (std::size_t n = 1; n <= sheet_count; ++n)
        relationship(n, "worksheet", "worksheets/sheet" + std::to_string(n) + ".xml");
    // Takes the first id after the sheets: with two sheets the shared strings are rId3.
    relationship(sheet_count + 1, "sharedStrings", "sharedStrings.xml");
    return xml + "</Relationships>";
}

}  // namespace

std::string sheet_xml(const std::string& rows, const std::string& doctype,
                      const std::string& head) {
    // The XML declaration has to come first in the document, so the doctype is placed between it
    // and the root element.
    return R"(<?xml version="1.0"?>)" + doctype +
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           head + "<sheetData>" + rows + "</sheetData></worksheet>";
}

std::string sheet_part(std::size_t n) {
    return "xl/worksheets/sheet" + std::to_string(n) + ".xml";
}

Parts workbook_parts(const Parts& sheets, const std::string& strings) {
    Parts parts = {{"_rels/.rels", kRootRels},
                   {"xl/workbook.xml", workbook_xml(sheets)},
                   {"xl/_rels/workbook.xml.rels", workbook_rels(sheets.size())}};
    // The part name must agree with the target in workbook_rels, which is relative to xl/:
    // "worksheets/sheet1.xml" there is "xl/worksheets/sheet1.xml" here.
    for (std::size_t n = 1; n <= sheets.size(); ++n)
        parts.push_back({sheet_part(n), sheets[n - 1].second});
    parts.push_back({"xl/sharedStrings.xml", strings});
    return parts;
}

Parts minimal_parts(const std::string& sheet, const std::string& strings) {
    return workbook_parts({{"Data", sheet}}, strings);
}

}  // namespace tavrell::test
