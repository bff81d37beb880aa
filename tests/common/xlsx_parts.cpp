/*
 * Loads every entry of a zip file into memory and answers questions about the workbook from those
 * bytes. Each query parses the parts it needs anew, so the object keeps no parsed XML. A sheet is
 * found by its name in the workbook part, whose relationship id leads through relations to the
 * part name; images follow the same kind of link twice more, from sheet to drawing and from
 * drawing to media. Lookups with `at` throw std::out_of_range when a part or an id is absent.
 */
#include "tests/common/xlsx_parts.hpp"

#include <filesystem>
#include <stdexcept>

#include <zip.h>

namespace tavrell::test {

namespace {

pugi::xml_document parse(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str()))
        throw std::runtime_error("not XML");
    return doc;
}

// Relationship targets of a part, by id, as part names.
std::map<std::string, std::string> relations(const XlsxParts& book, const std::string& part) {
    // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels". A part without
    // such a file yields an empty map.
    std::filesystem::path p(part);
    std::string rels = (p.parent_path() / "_rels" / (p.filename().string() + ".rels")).string();
    std::map<std::string, std::string> out;
    if (!book.has(rels))
        return out;
    auto doc = parse(book.part(rels));
    for (auto r : doc.child("Relationships").children("Relationship")) {
        // Targets are relative to the folder of the part. For "xl/drawings/drawing1.xml",
        // "../media/image1.png" becomes "xl/media/image1.png", which matches a key of parts_ once
        // the dots are folded.
        std::filesystem::path target = p.parent_path() / r.attribute("Target").value();
        out[r.attribute("Id").value()] = target.lexically_normal().string();
    }
    return out;
}

// Serves both shared strings and inline strings, which have the same content: one `t` for simple
// text or a row of `r` runs. A run with any vertAlign other than "subscript" counts as plain.
SheetCell text_cell(const pugi::xml_node& si) {
    SheetCell cell;
    if (auto t = si.child("t"))
        cell.runs.push_back({t.text().get(), false});
    for (auto r : si.children("r")) {
        std::string script = r.child("rPr").child("vertAlign").attribute("val").value();
        cell.runs.push_back({r.child("t").text().get(), script == "subscript"});
    }
    for (const auto& run : cell.runs)
        cell.text += run.text;
    return cell;
}

}  // namespace

XlsxParts::XlsxParts(const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("not a zip file: " + path);
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, i, 0, &st);
        zip_file_t* f = zip_fopen_index(zip, i, 0);
        std::string bytes(st.size, '\0');
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        // If a name occurs twice in the archive, the later entry replaces the earlier one.
        parts_[st.name] = bytes;
    }
    zip_close(zip);
}

std::vector<std::string> XlsxParts::sheet_names() const {
    std::vector<std::string> names;
    auto doc = parse(part("xl/workbook.xml"));
    for (auto s : doc.child("workbook").child("sheets").children("sheet"))
        names.push_back(s.attribute("name").value());
    return names;
}

std::string XlsxParts::sheet_part(const std::string& sheet) const {
    auto doc = parse(part("xl/workbook.xml"));
    auto rels = relations(*this, "xl/workbook.xml");
    // pugixml does not resolve namespaces, so "r:id" is matched as a literal attribute name and
    // the prefix must be written that way.
    for (auto s : doc.child("workbook").child("sheets").children("sheet"))
        if (sheet == s.attribute("name").value())
            return rels.at(s.attribute("r:id").value());
    throw std::runtime_error("no sheet " + sheet);
}

std::vector<SheetCell> XlsxParts::shared_strings() const {
    std::vector<SheetCell> out;
    if (!has("xl/sharedStrings.xml"))
        return out;
    auto doc = parse(part("xl/sharedStrings.xml"));
    for (auto si : doc.child("sst").children("si"))
        out.push_back(text_cell(si));
    return out;
}

std::map<std::string, SheetCell> XlsxParts::cells(const std::string& sheet) const {
    // Cells refer to shared strings by position, so this list must keep the order of the `si`
    // elements.
    auto strings = shared_strings();
    auto doc = parse(part(sheet_part(sheet)));
    std::map<std::string, SheetCell> out;
    for (auto row : doc.child("worksheet").child("sheetData").children("row"))
        for (auto c : row.children("c")) {
            std::string type = c.attribute("t").value();
            SheetCell cell;
            if (type == "s") {
                // For type "s" the value is an index: 0 means the first shared string. An index
                // past the end throws.
                cell = strings.at(std::stoul(c.child("v").text().get()));
            } else if (type == "inlineStr") {
                cell = text_cell(c.child("is"));
            } else if (type == "str") {
                cell.text = c.child("v").text().get();
                cell.runs.push_back({cell.text, false});
            } else if (c.child("v")) {
                cell.is_number = true;
                cell.number = c.child("v").text().as_double();
            } else {
                // A cell without a value, for example one that carries only a style, is left out,
                // so a reference absent from the map means an empty cell.
                continue;
            }
            out[c.attribute("r").value()] = cell;
        }
    return out;
}

std::map<std::string, std::string> XlsxParts::pane(const std::string& sheet) const {
    auto doc = parse(part(sheet_part(sheet)));
    std::map<std::string, std::string> out;
    // A missing child gives a null node in pugixml, and its children and attributes are empty too,
    // so a sheet without a pane passes through without checks.
    auto pane = doc.child("worksheet").child("sheetViews").child("sheetView").child("pane");
    for (auto a : pane.attributes())
        out[a.name()] = a.value();
    return out;
}

std::vector<ImageAnchor> XlsxParts::images(const std::string& sheet) const {
    std::string sheet_name = sheet_part(sheet);
    auto doc = parse(part(sheet_name));
    auto drawing = doc.child("worksheet").child("drawing");
    std::vector<ImageAnchor> out;
    if (!drawing)
        return out;
    std::string drawing_part = relations(*this, sheet_name).at(drawing.attribute("r:id").value());
    auto media = relations(*this, drawing_part);
    auto xml = parse(part(drawing_part));
    for (auto anchor : xml.first_child().children()) {
        auto from = anchor.child("xdr:from");
        auto pic = anchor.child("xdr:pic");
        // Anchors that are not tied to a cell, or that hold something other than a picture, are
        // skipped.
        if (!from || !pic)
            continue;
        ImageAnchor a;
        a.col = from.child("xdr:col").text().as_int();
        a.row = from.child("xdr:row").text().as_int();
        a.col_offset = from.child("xdr:colOff").text().as_llong();
        a.row_offset = from.child("xdr:rowOff").text().as_llong();
        // A one-cell anchor states its size directly. A two-cell anchor has no such element, so
        // the size comes from the picture's own transform.
        auto ext = anchor.child("xdr:ext");
        if (!ext)
            ext = pic.child("xdr:spPr").child("a:xfrm").child("a:ext");
        a.width_emu = ext.attribute("cx").as_llong();
        a.height_emu = ext.attribute("cy").as_llong();
        a.media = media.at(pic.child("xdr:blipFill").child("a:blip").attribute("r:embed").value());
        out.push_back(a);
    }
    return out;
}

}  // namespace tavrell::test
