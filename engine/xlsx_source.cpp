// The .xlsx decoder: a zip of XML parts, unpacked piece by piece and read as a stream of XML
// events, so that no part is ever held whole in memory.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/workbook_source.hpp"
#include "engine/text_encoding.hpp"
#include "engine/xml_reader.hpp"
#include "engine/zip_archive.hpp"

namespace tavrell {

namespace {

// ---- .xlsx: a zip of XML parts ----------------------------------------------------------------

// Text with the _xHHHH_ escapes of the workbook format decoded (they carry control
// characters such as a carriage return).
std::string decode_escapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool escape =
            text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::all_of(text.begin() + i + 2, text.begin() + i + 6,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (!escape) {
            out += text[i];
            continue;
        }
        append_utf8(out, static_cast<std::uint32_t>(
                             std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16)));
        i += 6;
    }
    return out;
}

// The text of the string item just started (a shared text, or the inline text of a cell): the
// texts of its t elements, directly in it or in its runs, without phonetic hints. Reads on to
// the item's end; a text beyond what the budget has left refuses the workbook.
std::string read_string_item(XmlReader& xml, const WorkbookBudget& budget) {
    const std::size_t item = xml.depth();
    std::string text;
    std::string child;  // the element open directly inside the item
    bool collecting = false;
    for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
        if (e == XmlReader::Event::kStart) {
            if (xml.depth() == item + 1)
                child = xml.name();
            collecting = xml.name() == "t" &&
                         (xml.depth() == item + 1 || (xml.depth() == item + 2 && child == "r"));
        } else if (e == XmlReader::Event::kEnd) {
            collecting = false;
            if (xml.depth() < item)
                break;
        } else if (collecting) {
            if (xml.text().size() > budget.text_left() - text.size())
                budget.refuse_text();
            text += xml.text();
        }
    }
    return decode_escapes(text);
}

// Sheets in the sheet list, relationships of one part: far more than any workbook has.
constexpr std::size_t kMostEntries = 100'000;

constexpr std::size_t kSheetRows = 1048576;
constexpr std::size_t kSheetColumns = 16384;

// A cell reference such as "AB12" as (row, column) counted from 0.
std::optional<std::pair<std::size_t, std::size_t>> parse_reference(std::string_view ref) {
    std::size_t i = 0, column = 0, row = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        column = column * 26 + static_cast<std::size_t>(std::toupper(ref[i]) - 'A' + 1);
        if (column > kSheetColumns)
            return std::nullopt;
    }
    std::size_t digits = i;
    for (; i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i])); ++i) {
        row = row * 10 + static_cast<std::size_t>(ref[i] - '0');
        if (row > kSheetRows)
            return std::nullopt;
    }
    if (column == 0 || row == 0 || digits == i || i != ref.size())
        return std::nullopt;
    return std::make_pair(row - 1, column - 1);
}

[[noreturn]] void damaged(const std::string& part, const std::string& what) {
    throw Failure("The workbook is damaged: the part '" + excerpt(part) + "' " + what + ".");
}

[[noreturn]] void too_large(const std::string& key) {
    throw Failure("The workbook part '" + excerpt(key) +
                  "' is too large to be a plate export; the workbook was not read.");
}

// One part being read as XML, from its first byte on.
struct XmlPart {
    XmlPart(std::unique_ptr<EntryStream> entry, const std::string& key)
        : stream(std::move(entry)),
          xml([this](char* buffer, std::size_t size) { return stream->pull(buffer, size); }, key) {}
    std::unique_ptr<EntryStream> stream;
    XmlReader xml;
};

struct Relationship {
    std::string type;
    std::string target;  // key of the target part
};

// Row and column counted from 0; without a reference, the next after the previous one.
std::size_t row_number(std::string_view reference, std::size_t next, const std::string& part) {
    if (reference.empty()) {
        if (next >= kSheetRows)
            damaged(part, "holds more rows than a sheet can have");
        return next;
    }
    auto number = read_whole_number(reference);
    if (!number || *number < 1 || *number > static_cast<long long>(kSheetRows))
        damaged(part, "holds a row number that is not valid");
    return static_cast<std::size_t>(*number - 1);
}

// The row being read: its number, and whether the row element or a cell in it gave it.
struct RowPlace {
    std::size_t row = 0;
    bool told = false;
};

// A cell's place is its own reference, or the next column of its row without one. A reference
// to another row than the one told (by the row element or an earlier cell of it) is refused:
// the file is damaged, and a spreadsheet program would show the cell elsewhere.
std::pair<std::size_t, std::size_t> cell_place(std::string_view reference, RowPlace& row,
                                               std::size_t next_column, const std::string& part) {
    if (reference.empty()) {
        if (next_column >= kSheetColumns)
            damaged(part, "holds more columns than a sheet can have");
        return {row.row, next_column};
    }
    auto ref = parse_reference(reference);
    if (!ref)
        damaged(part, "holds a cell reference that is not valid");
    if (row.told && ref->first != row.row)
        damaged(part, "holds the cell '" + excerpt(reference) + "' in row " +
                          std::to_string(row.row + 1));
    row = {ref->first, true};
    return *ref;
}

// What a cell element holds, as read from its t attribute, v element and inline text.
struct CellContent {
    std::string type;
    std::optional<std::string> value;
    std::string inline_text;
};

class XlsxSource : public Workbook::Source {
  public:
    XlsxSource(const std::string& path, const WorkbookLimits& limits)
        : Source(limits), zip_(path, budget_) {
        read_workbook_part();
    }

    std::vector<std::string> sheet_names() override {
        std::vector<std::string> names;
        for (const auto& s : sheets_)
            names.push_back(s.name);
        return names;
    }

    Sheet load_sheet(std::size_t index, const std::string& name) override {
        SheetBuilder builder(name, budget_);
        scan_cells(index, name, [&](std::size_t row, std::size_t column, CellValue value) {
            builder.add(row, column, std::move(value));
            return true;
        });
        return builder.build();
    }

    // Rows and the cells in them come in order, so the first cell element of the sheet is A1
    // or tells that A1 holds nothing.
    CellValue first_cell(std::size_t index, const std::string& name) override {
        CellValue first = std::string();
        scan_cells(index, name, [&](std::size_t row, std::size_t column, CellValue value) {
            budget_.take_cells(1);
            if (is_text(value))
                check_cell_text(std::get<std::string>(value), row, column, name);
            if (row == 0 && column == 0)
                first = std::move(value);
            return false;
        });
        if (is_text(first))
            budget_.take_text(std::get<std::string>(first).size());
        return first;
    }

  private:
    struct SheetEntry {
        std::string name;
        std::string part;  // key of the sheet's part
    };

    // The part opened for reading; none when the archive does not hold it.
    std::unique_ptr<XmlPart> open_part(const std::string& key) {
        auto entry = zip_.open(key);
        if (!entry)
            return nullptr;
        return std::make_unique<XmlPart>(std::move(entry), key);
    }

    // The relationships of the part `key`, in document order.
    std::map<std::string, Relationship> relationships(const std::string& key,
                                                      std::vector<Relationship>* in_order) {
        std::map<std::string, Relationship> by_id;
        auto slash = key.rfind('/');
        std::string folder = slash == std::string::npos ? "" : key.substr(0, slash + 1);
        const std::string rels = folder + "_rels/" + key.substr(folder.size()) + ".rels";
        auto part = open_part(rels);
        if (!part)
            return by_id;
        XmlReader& xml = part->xml;
        std::size_t count = 0;
        for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
            if (e != XmlReader::Event::kStart || xml.name() != "Relationship")
                continue;
            std::string target(xml.attribute("Target"));
            Relationship r{std::string(xml.attribute("Type")), resolved(folder, target)};
            std::string id(xml.attribute("Id"));
            if (++count > kMostEntries)
                too_large(rels);
            if (in_order)
                in_order->push_back(r);
            by_id[id] = std::move(r);
        }
        return by_id;
    }

    std::string resolved(const std::string& folder, const std::string& target) const {
        std::string key = target.starts_with('/') ? part_key(target) : part_key(folder + target);
        // Some writers give targets from the package root without a leading slash.
        if (!zip_.has(key) && zip_.has(part_key(target)))
            return part_key(target);
        return key;
    }

    // The target of the last relationship of a type ending in `suffix`.
    static std::optional<std::string> of_type(const std::vector<Relationship>& relationships,
                                              std::string_view suffix) {
        std::optional<std::string> found;
        for (const auto& r : relationships)
            if (lowered(r.type).ends_with(suffix))
                found = r.target;
        return found;
    }

    void read_workbook_part() {
        std::vector<Relationship> root;
        relationships("", &root);
        std::string workbook_part = of_type(root, "/officedocument").value_or("xl/workbook.xml");
        auto part = open_part(workbook_part);
        if (!part) {
            workbook_part = "xl/workbook.xml";
            part = open_part(workbook_part);
            if (!part)
                throw Failure("The file is a zip archive but not an Excel workbook.");
        }
        std::vector<Relationship> in_order;
        auto targets = relationships(workbook_part, &in_order);
        strings_part_ = of_type(in_order, "/sharedstrings").value_or("xl/sharedstrings.xml");
        XmlReader& xml = part->xml;
        bool in_sheets = false;
        for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
            if (e == XmlReader::Event::kEnd && xml.name() == "sheets")
                in_sheets = false;
            if (e != XmlReader::Event::kStart)
                continue;
            if (xml.name() == "sheets")
                in_sheets = true;
            else if (in_sheets && xml.name() == "sheet")
                add_sheet(xml, targets, workbook_part);
        }
        if (sheets_.empty())  // every workbook has a sheet; none means the part is broken
            damaged(workbook_part, "lists no sheet");
    }

    void add_sheet(const XmlReader& xml, const std::map<std::string, Relationship>& targets,
                   const std::string& workbook_part) {
        auto target = targets.find(std::string(xml.attribute("id")));
        std::string part =
            target != targets.end()
                ? target->second.target
                : "xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml";
        if (sheets_.size() >= kMostEntries)
            too_large(workbook_part);
        sheets_.push_back({std::string(xml.attribute("name")), std::move(part)});
    }

    // The shared texts, read once for the workbook when a sheet first needs them.
    void load_shared_strings() {
        if (strings_loaded_)
            return;
        strings_loaded_ = true;
        auto part = open_part(strings_part_);
        if (!part)
            return;
        XmlReader& xml = part->xml;
        for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
            if (e != XmlReader::Event::kStart || xml.name() != "si" || xml.depth() != 2)
                continue;
            std::string text = read_string_item(xml, budget_);
            budget_.take_cells(1);
            budget_.take_text(text.size());
            strings_.add(text);
        }
    }

    // Calls on_cell(row, column, value) for the sheet's cells in document order while it
    // returns true.
    template <class OnCell>
    void scan_cells(std::size_t index, const std::string& name, OnCell&& on_cell) {
        load_shared_strings();
        const std::string& key = sheets_.at(index).part;
        auto part = open_part(key);
        if (!part)
            throw Failure("The workbook is damaged: the sheet '" + excerpt(name) + "' is missing.");
        XmlReader& xml = part->xml;
        bool in_data = false;
        RowPlace row;
        std::size_t next_row = 0, next_column = 0;
        for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
            if (e == XmlReader::Event::kEnd) {
                if (xml.name() == "sheetData")
                    in_data = false;
                else if (in_data && xml.name() == "row")
                    next_row = row.row + 1;
            } else if (e == XmlReader::Event::kStart) {
                if (xml.name() == "sheetData") {
                    in_data = true;
                } else if (in_data && xml.name() == "row") {
                    row = {row_number(xml.attribute("r"), next_row, key),
                           !xml.attribute("r").empty()};
                    next_column = 0;
                } else if (in_data && xml.name() == "c") {
                    auto [cell_row, column] = cell_place(xml.attribute("r"), row, next_column, key);
                    next_column = column + 1;
                    if (!on_cell(cell_row, column, cell_value(read_cell(xml), key)))
                        return;
                }
            }
        }
    }

    // The cell element just started, read to its end.
    CellContent read_cell(XmlReader& xml) const {
        CellContent cell{std::string(xml.attribute("t")), std::nullopt, {}};
        const std::size_t depth = xml.depth();
        bool in_value = false;
        for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
            if (e == XmlReader::Event::kEnd) {
                in_value = false;
                if (xml.depth() < depth)
                    break;
            } else if (e == XmlReader::Event::kStart && xml.depth() == depth + 1) {
                in_value = xml.name() == "v";
                if (in_value)
                    cell.value.emplace();
                else if (xml.name() == "is")
                    cell.inline_text = read_string_item(xml, budget_);
            } else if (e == XmlReader::Event::kText && in_value) {
                if (xml.text().size() > budget_.text_left() - cell.value->size())
                    budget_.refuse_text();
                *cell.value += xml.text();
            }
        }
        return cell;
    }

    CellValue cell_value(CellContent cell, const std::string& part) const {
        if (cell.type == "inlineStr")
            return std::move(cell.inline_text);
        if (!cell.value)
            return std::string();
        std::string& text = *cell.value;
        if (cell.type == "s") {
            auto index = read_whole_number(text);
            if (!index || *index < 0 || static_cast<std::size_t>(*index) >= strings_.size())
                damaged(part, "refers to a shared text that does not exist");
            return std::string(strings_.at(static_cast<std::size_t>(*index)));
        }
        if (cell.type == "str" || cell.type == "e" || cell.type == "d")
            return decode_escapes(text);
        if (auto number = read_number(text))
            return *number;  // numbers and booleans
        return std::move(text);
    }

    ZipArchive zip_;
    std::string strings_part_;
    bool strings_loaded_ = false;
    TextStore strings_;
    std::vector<SheetEntry> sheets_;
};

}  // namespace

std::unique_ptr<Workbook::Source> open_xlsx_source(const std::string& path,
                                                   const WorkbookLimits& limits) {
    return std::make_unique<XlsxSource>(path, limits);
}

}  // namespace tavrell
