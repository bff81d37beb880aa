// Reads a written .xlsx back for the tests: its parts as XML, the cells of a sheet with
// their kind (number or text) and rich-text runs, the frozen pane and the anchored images.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace tavrell::test {

struct TextRun {
    std::string text;
    bool subscript = false;
};

struct SheetCell {
    bool is_number = false;
    double number = 0;
    std::string text;           // the whole text of a text cell
    std::vector<TextRun> runs;  // its runs; one plain run for a simple text
};

struct ImageAnchor {
    int row = 0, col = 0;  // zero-based top-left cell
    long long row_offset = 0, col_offset = 0;
    long long width_emu = 0, height_emu = 0;
    std::string media;  // the image part, "xl/media/image1.png"
};

class XlsxParts {
  public:
    explicit XlsxParts(const std::string& path);

    bool has(const std::string& part) const { return parts_.count(part) > 0; }
    const std::string& part(const std::string& name) const { return parts_.at(name); }

    std::vector<std::string> sheet_names() const;
    // Cells of the sheet with that name, by reference ("B2").
    std::map<std::string, SheetCell> cells(const std::string& sheet) const;
    // The frozen pane of the sheet: its ySplit, xSplit and state attributes, empty when none.
    std::map<std::string, std::string> pane(const std::string& sheet) const;
    std::vector<ImageAnchor> images(const std::string& sheet) const;

  private:
    std::string sheet_part(const std::string& sheet) const;
    std::vector<SheetCell> shared_strings() const;

    std::map<std::string, std::string> parts_;
};

}  // namespace tavrell::test
