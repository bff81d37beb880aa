// The .xlsx decoder: a zip of XML parts read with libzip and pugixml.
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <pugixml.hpp>
#include <string_view>
#include <utility>

#include "engine/number_text.hpp"
#include "engine/workbook_source.hpp"

namespace tavrell {

namespace {

// ---- .xlsx: a zip of XML parts ----------------------------------------------------------------

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A part name as a key: forward slashes, no leading slash, "." and ".." resolved, letter
// case ignored (zip entries written by some programs differ from the references in case or
// use backslashes).
std::string part_key(std::string_view name) {
    std::vector<std::string> segments;
    std::string segment;
    auto flush = [&] {
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        segment.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\')
            flush();
        else
            segment += c;
    }
    flush();
    std::string key;
    for (const auto& s : segments)
        key += (key.empty() ? "" : "/") + s;
    return lowered(key);
}

// Element and attribute names compared without their namespace prefix.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child_named(pugi::xml_node node, std::string_view name) {
    for (auto child : node.children())
        if (local_name(child.name()) == name)
            return child;
    return {};
}

const char* attribute_named(pugi::xml_node node, std::string_view name) {
    for (auto a : node.attributes())
        if (local_name(a.name()) == name)
            return a.value();
    return "";
}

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
        unsigned code = std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i += 6;
    }
    return out;
}

// The text of a shared or inline string: all its runs, without phonetic hints.
std::string string_item_text(pugi::xml_node item) {
    std::string text;
    for (auto child : item.children()) {
        auto name = local_name(child.name());
        if (name == "t")
            text += child.child_value();
        else if (name == "r")
            text += child_named(child, "t").child_value();
    }
    return decode_escapes(text);
}

// A cell reference such as "AB12" as (row, column) counted from 0.
std::optional<std::pair<std::size_t, std::size_t>> parse_reference(std::string_view ref) {
    std::size_t i = 0, column = 0, row = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        column = column * 26 + static_cast<std::size_t>(std::toupper(ref[i]) - 'A' + 1);
        if (column > 16384)
            return std::nullopt;
    }
    std::size_t digits = i;
    for (; i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i])); ++i) {
        row = row * 10 + static_cast<std::size_t>(ref[i] - '0');
        if (row > 1048576)
            return std::nullopt;
    }
    if (column == 0 || row == 0 || digits == i || i != ref.size())
        return std::nullopt;
    return std::make_pair(row - 1, column - 1);
}

class XlsxSource : public Workbook::Source {
  public:
    XlsxSource(const std::string& path, const WorkbookLimits& limits) : limits_(limits) {
        int error = 0;
        zip_.reset(zip_open(path.c_str(), ZIP_RDONLY, &error));
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            std::string reason = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw Failure("The workbook is damaged: its zip container cannot be read (" + reason +
                          ").");
        }
        zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), 0);
            if (name)
                entries_.emplace(part_key(name), static_cast<zip_uint64_t>(i));
        }
        read_workbook_part();
    }

    std::vector<std::string> sheet_names() override {
        std::vector<std::string> names;
        for (const auto& s : sheets_)
            names.push_back(s.name);
        return names;
    }

    Sheet load_sheet(std::size_t index, const std::string& name) override {
        if (!strings_loaded_)
            load_shared_strings();
        const auto& entry = sheets_.at(index);
        XmlPart part;
        if (!load_part(entry.part, part))
            throw Failure("The workbook is damaged: the sheet '" + name + "' is missing.");
        SheetBuilder builder(name, limits_);
        auto data = child_named(child_named(part.doc, "worksheet"), "sheetData");
        std::size_t row = 0;
        for (auto r : data.children()) {
            if (local_name(r.name()) != "row")
                continue;
            row = row_number(r, row, entry.part);
            std::size_t column = 0;
            for (auto c : r.children()) {
                if (local_name(c.name()) != "c")
                    continue;
                column = column_number(c, column, entry.part);
                builder.add(row, column, cell_value(c, entry.part));
                ++column;
            }
            ++row;
        }
        return builder.build();
    }

  private:
    struct SheetEntry {
        std::string name;
        std::string part;  // key of the sheet's part
    };

    [[noreturn]] static void damaged(const std::string& part, const std::string& what) {
        throw Failure("The workbook is damaged: the part '" + part + "' " + what + ".");
    }

    std::optional<zip_uint64_t> find(const std::string& key) const {
        auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    // The uncompressed bytes of a part, read through a bounded buffer: a part that inflates
    // beyond the limit is refused, whatever size the archive declares for it.
    std::string read_entry(zip_uint64_t index, const std::string& key) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_.get(), index, 0, &st) == 0) {
            if ((st.valid & ZIP_STAT_SIZE) && st.size > limits_.part_bytes)
                too_large(key);
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                refuse_encrypted();
        }
        zip_file_t* file = zip_fopen_index(zip_.get(), index, 0);
        if (!file) {
            int code = zip_error_code_zip(zip_get_error(zip_.get()));
            if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
                refuse_encrypted();
            damaged(key, "cannot be unpacked");
        }
        std::string bytes;
        std::array<char, 1 << 16> buffer;
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > limits_.part_bytes) {
                zip_fclose(file);
                too_large(key);
            }
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        }
        bool failed = n < 0;
        if (zip_fclose(file) != 0 || failed)
            damaged(key, "cannot be unpacked");
        return bytes;
    }

    [[noreturn]] static void too_large(const std::string& key) {
        throw Failure("The workbook part '" + key +
                      "' is too large to be a plate export; the workbook was not read.");
    }

    // A parsed part; the document points into its own bytes.
    struct XmlPart {
        std::string bytes;
        pugi::xml_document doc;
    };

    // Parses a part; false when the archive does not hold it.
    bool load_part(const std::string& key, XmlPart& part) const {
        auto index = find(key);
        if (!index)
            return false;
        part.bytes = read_entry(*index, key);
        // No DOCTYPE handling: entities are never expanded.
        auto result =
            part.doc.load_buffer_inplace(part.bytes.data(), part.bytes.size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!result)
            damaged(key, std::string("is not well-formed XML (") + result.description() + ")");
        return true;
    }

    // Relationship id -> target part key, for the part `key`.
    std::map<std::string, std::string> relationships(
        const std::string& key, std::map<std::string, std::string>* types) const {
        std::map<std::string, std::string> targets;
        auto slash = key.rfind('/');
        std::string folder = slash == std::string::npos ? "" : key.substr(0, slash + 1);
        std::string rels = folder + "_rels/" + key.substr(folder.size()) + ".rels";
        XmlPart part;
        if (!load_part(rels, part))
            return targets;
        for (auto r : child_named(part.doc, "Relationships").children()) {
            if (local_name(r.name()) != "Relationship")
                continue;
            std::string target = attribute_named(r, "Target");
            std::string resolved =
                target.starts_with('/') ? part_key(target) : part_key(folder + target);
            // Some writers give targets from the package root without a leading slash.
            if (!find(resolved) && find(part_key(target)))
                resolved = part_key(target);
            std::string id = attribute_named(r, "Id");
            targets[id] = resolved;
            if (types)
                (*types)[std::string(attribute_named(r, "Type"))] = resolved;
        }
        return targets;
    }

    static std::optional<std::string> of_type(const std::map<std::string, std::string>& types,
                                              std::string_view suffix) {
        for (const auto& [type, target] : types)
            if (lowered(type).ends_with(suffix))
                return target;
        return std::nullopt;
    }

    void read_workbook_part() {
        std::map<std::string, std::string> root_types;
        relationships("", &root_types);
        workbook_part_ = of_type(root_types, "/officedocument").value_or("xl/workbook.xml");
        XmlPart part;
        if (!load_part(workbook_part_, part)) {
            workbook_part_ = "xl/workbook.xml";
            if (!load_part(workbook_part_, part))
                throw Failure("The file is a zip archive but not an Excel workbook.");
        }
        std::map<std::string, std::string> types;
        auto targets = relationships(workbook_part_, &types);
        strings_part_ = of_type(types, "/sharedstrings").value_or("xl/sharedstrings.xml");
        auto sheets = child_named(child_named(part.doc, "workbook"), "sheets");
        for (auto s : sheets.children()) {
            if (local_name(s.name()) != "sheet")
                continue;
            auto target = targets.find(attribute_named(s, "id"));
            std::string part =
                target != targets.end()
                    ? target->second
                    : "xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml";
            sheets_.push_back({attribute_named(s, "name"), part});
        }
        if (sheets_.empty())  // every workbook has a sheet; none means the part is broken
            damaged(workbook_part_, "lists no sheet");
    }

    void load_shared_strings() {
        strings_loaded_ = true;
        XmlPart part;
        if (!load_part(strings_part_, part))
            return;
        for (auto si : child_named(part.doc, "sst").children())
            if (local_name(si.name()) == "si")
                strings_.push_back(string_item_text(si));
    }

    // Row and column counted from 0; without a reference, the next after the previous one.
    static std::size_t row_number(pugi::xml_node row, std::size_t next, const std::string& part) {
        std::string_view r = attribute_named(row, "r");
        if (r.empty())
            return next;
        auto number = read_whole_number(r);
        if (!number || *number < 1 || *number > 1048576)
            damaged(part, "holds a row number that is not valid");
        return static_cast<std::size_t>(*number - 1);
    }

    static std::size_t column_number(pugi::xml_node cell, std::size_t next,
                                     const std::string& part) {
        std::string_view r = attribute_named(cell, "r");
        if (r.empty())
            return next;
        auto ref = parse_reference(r);
        if (!ref)
            damaged(part, "holds a cell reference that is not valid");
        return ref->second;
    }

    CellValue cell_value(pugi::xml_node cell, const std::string& part) const {
        std::string_view type = attribute_named(cell, "t");
        if (type == "inlineStr")
            return string_item_text(child_named(cell, "is"));
        auto v = child_named(cell, "v");
        if (!v)
            return std::string();
        std::string text = v.child_value();
        if (type == "s") {
            auto index = read_whole_number(text);
            if (!index || *index < 0 || static_cast<std::size_t>(*index) >= strings_.size())
                damaged(part, "refers to a shared text that does not exist");
            return strings_[static_cast<std::size_t>(*index)];
        }
        if (type == "str" || type == "e" || type == "d")
            return decode_escapes(text);
        if (auto number = read_number(text))
            return *number;  // numbers and booleans
        return text;
    }

    WorkbookLimits limits_;
    struct ZipCloser {
        void operator()(zip_t* zip) const { zip_discard(zip); }
    };
    std::unique_ptr<zip_t, ZipCloser> zip_;
    std::map<std::string, zip_uint64_t> entries_;
    std::string workbook_part_;
    std::string strings_part_;
    bool strings_loaded_ = false;
    std::vector<std::string> strings_;
    std::vector<SheetEntry> sheets_;
};

}  // namespace

std::unique_ptr<Workbook::Source> open_xlsx_source(const std::string& path,
                                                   const WorkbookLimits& limits) {
    return std::make_unique<XlsxSource>(path, limits);
}

}  // namespace tavrell
