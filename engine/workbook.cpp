#include "engine/workbook.hpp"

#include <fcntl.h>
#include <freexl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "engine/number_text.hpp"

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

// Collects the cells of one sheet as they are decoded and lays them out as a rectangle that
// reaches the last row and column holding a value. Refuses sheets beyond the cell limit, or
// whose texts together exceed the text limit (one long shared text in every cell would).
class SheetBuilder {
  public:
    SheetBuilder(std::string name, const WorkbookLimits& limits)
        : name_(std::move(name)), limit_(limits.cells), text_limit_(limits.text_bytes) {}

    void add(std::size_t row, std::size_t column, CellValue value) {
        if (!holds_value(value))
            return;
        if (cells_.size() >= limit_)
            refuse();
        if (is_text(value) && (text_bytes_ += std::get<std::string>(value).size()) > text_limit_)
            refuse();
        rows_ = std::max(rows_, row + 1);
        columns_ = std::max(columns_, column + 1);
        cells_.emplace_back(row, column, std::move(value));
    }

    Sheet build() {
        if (rows_ != 0 && columns_ > limit_ / rows_)
            refuse();
        std::vector<CellValue> grid(rows_ * columns_, std::string());
        for (auto& [row, column, value] : cells_)
            grid[row * columns_ + column] = std::move(value);
        return Sheet(std::move(name_), rows_, columns_, std::move(grid));
    }

  private:
    [[noreturn]] void refuse() const {
        throw Failure("The sheet '" + name_ +
                      "' is too large to be a plate export; the workbook was not read.");
    }

    std::string name_;
    std::size_t limit_;
    std::size_t text_limit_;
    std::size_t text_bytes_ = 0;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<std::tuple<std::size_t, std::size_t, CellValue>> cells_;
};

[[noreturn]] void refuse_encrypted() {
    throw Failure(
        "The workbook is encrypted (protected by a password). Save it without a password "
        "in the spreadsheet program and open it again.");
}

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

// ---- .xls: a BIFF workbook in an OLE2 container, read by FreeXL -------------------------------
//
// FreeXL is not safe on damaged files: some make it read past its buffers or free memory it
// does not own. So it runs in a child process that sends the cells back through a pipe; a
// crash there refuses the file instead of taking the program down with it.

// An OLE2 container that holds an encrypted Office document instead of a BIFF workbook has a
// stream named "EncryptedPackage" (its directory names are UTF-16).
bool names_encrypted_package(const std::string& path) {
    std::string name;
    for (char c : std::string_view("EncryptedPackage")) {
        name += c;
        name += '\0';
    }
    // Read in pieces that overlap by the name's length, so a file of any size costs little.
    std::ifstream in(path, std::ios::binary);
    std::string window;
    std::array<char, 1 << 16> buffer;
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        window.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(name) != std::string::npos)
            return true;
        window.erase(0, window.size() - std::min(window.size(), name.size() - 1));
    }
    return false;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// FreeXL converts the names of the first directory sector's entries (4 entries, or 32 in a
// 4096-byte sector) taking each name's length from the file unchecked; a length beyond the
// 64 bytes a name may have makes it read past its buffer. Such a container is refused here.
void check_directory_names(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string header(512, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size())))
        return;  // too short for a container: FreeXL refuses it
    std::uint32_t shift = little_endian(header, 0x1E, 2);
    if (shift > 12)
        return;  // not a sector size FreeXL reads
    std::size_t sector_size = std::size_t{1} << shift;
    std::size_t entries = sector_size == 4096 ? 32 : 4;
    std::uint64_t first = little_endian(header, 0x30, 4);
    std::string sector(std::max(sector_size, entries * 128), '\0');
    in.seekg(static_cast<std::streamoff>((first + 1) * sector_size));
    if (!in.read(sector.data(), static_cast<std::streamsize>(sector_size)))
        return;  // FreeXL fails to read the sector itself
    for (std::size_t i = 0; i < entries; ++i)
        if (little_endian(sector, i * 128 + 0x40, 2) > 64)
            throw Failure(
                "The .xls workbook is damaged: its directory holds a stream name longer than "
                "the format allows.");
}

// What the child sends, in order: the FreeXL status of opening; when not FREEXL_OK, one byte
// telling an encrypted package; otherwise one byte telling an obfuscated workbook, the sheet
// count and names, then per sheet one byte telling whether it could be read and its cells
// (tag, row, column, value), ended by kEndOfSheet.
enum Tag : std::uint8_t { kNumber = 1, kText = 2, kEndOfSheet = 3 };

class ChildMessage {
  public:
    explicit ChildMessage(int fd) : fd_(fd) {}
    ~ChildMessage() { flush(); }
    void byte(std::uint8_t b) { put(&b, 1); }
    void u32(std::uint32_t v) { put(&v, sizeof v); }
    void number(double v) { put(&v, sizeof v); }
    void text(std::string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        put(t.data(), t.size());
    }

  private:
    void put(const void* data, std::size_t size) {
        buffer_.append(static_cast<const char*>(data), size);
        if (buffer_.size() >= (1 << 16))
            flush();
    }
    void flush() {
        for (std::size_t done = 0; done < buffer_.size();) {
            ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n <= 0)
                _exit(2);
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }
    int fd_;
    std::string buffer_;
};

class ParentMessage {
  public:
    explicit ParentMessage(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint8_t byte() { return take<std::uint8_t>(); }
    std::uint32_t u32() { return take<std::uint32_t>(); }
    double number() { return take<double>(); }
    std::string text() {
        std::size_t size = u32();
        need(size);
        std::string t = bytes_.substr(at_, size);
        at_ += size;
        return t;
    }

  private:
    template <class T>
    T take() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }
    void need(std::size_t size) const {
        if (bytes_.size() - at_ < size)
            throw Failure("The .xls workbook is damaged: reading it stopped part-way.");
    }
    std::string bytes_;
    std::size_t at_ = 0;
};

// What the child has sent of one sheet.
struct Sent {
    std::size_t cells = 0;
    std::size_t text_bytes = 0;
    bool within(const WorkbookLimits& limits) const {
        return cells <= limits.cells && text_bytes <= limits.text_bytes;
    }
};

// Sends the cell when it holds a value.
void send_cell(ChildMessage& out, const void* handle, unsigned row, unsigned short column,
               Sent& sent) {
    FreeXL_CellValue v;
    if (freexl_get_cell_value(handle, row, column, &v) != FREEXL_OK)
        return;
    switch (v.type) {
        case FREEXL_CELL_INT:
        case FREEXL_CELL_DOUBLE:
            out.byte(kNumber);
            out.u32(row);
            out.u32(column);
            out.number(v.type == FREEXL_CELL_INT ? static_cast<double>(v.value.int_value)
                                                 : v.value.double_value);
            ++sent.cells;
            return;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            if (!v.value.text_value || !*v.value.text_value)
                return;
            out.byte(kText);
            out.u32(row);
            out.u32(column);
            out.text(v.value.text_value);
            ++sent.cells;
            sent.text_bytes += std::strlen(v.value.text_value);
            return;
        default:
            return;
    }
}

// The child's work: the whole workbook through FreeXL. A sheet's cells stop once past a
// limit; the parent refuses that sheet.
void send_workbook(ChildMessage& out, const std::string& path, const WorkbookLimits& limits) {
    const void* handle = nullptr;
    int status = freexl_open(path.c_str(), &handle);
    out.u32(static_cast<std::uint32_t>(status));
    if (status != FREEXL_OK) {
        out.byte(names_encrypted_package(path));
        return;
    }
    unsigned info = 0;
    out.byte(freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
             info == FREEXL_BIFF_OBFUSCATED);
    unsigned count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    out.u32(count);
    for (unsigned i = 0; i < count; ++i) {
        const char* name = nullptr;
        freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
        out.text(name ? name : "");
    }
    for (unsigned i = 0; i < count; ++i) {
        unsigned rows = 0;
        unsigned short columns = 0;
        bool readable =
            freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) == FREEXL_OK &&
            freexl_worksheet_dimensions(handle, &rows, &columns) == FREEXL_OK;
        out.byte(readable);
        Sent sent;
        for (unsigned r = 0; readable && r < rows && sent.within(limits); ++r)
            for (unsigned short c = 0; c < columns && sent.within(limits); ++c)
                send_cell(out, handle, r, c, sent);
        out.byte(kEndOfSheet);
    }
    freexl_close(handle);
}

// Runs send_workbook in a child process and returns what it sent; refuses the file when the
// child did not finish, or sent more than the limits allow in all.
std::string read_in_child(const std::string& path, const WorkbookLimits& limits) {
    int fds[2];
    if (pipe(fds) != 0)
        throw Failure("The .xls workbook cannot be read: no pipe to the reading process.");
    pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        throw Failure(std::string("The .xls workbook cannot be read: the reading process "
                                  "cannot start (") +
                      std::strerror(err) + ").");
    }
    if (child == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);  // a report of a crash in FreeXL is not ours to show
        rlimit cpu{60, 60};             // a loop in FreeXL ends the child, not the program
        setrlimit(RLIMIT_CPU, &cpu);
        alarm(120);  // and so does a wait that never ends
        {
            ChildMessage out(fds[1]);
            send_workbook(out, path, limits);
        }
        _exit(0);
    }
    close(fds[1]);
    // The texts of one sheet and 32 bytes a cell: a sheet past its limits, and so the file,
    // is refused anyway.
    const std::size_t most = limits.text_bytes + 32 * (limits.cells + 1);
    std::string bytes;
    std::array<char, 1 << 16> buffer;
    ssize_t n = 0;
    while (bytes.size() <= most && (n = read(fds[0], buffer.data(), buffer.size())) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (bytes.size() > most)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (bytes.size() > most)
        throw Failure(
            "The .xls workbook is too large to be a plate export; the workbook was not read.");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure(
            "The .xls workbook is damaged: reading it failed. Open it in the spreadsheet "
            "program and save it again, or export the run as .xlsx.");
    return bytes;
}

class XlsSource : public Workbook::Source {
  public:
    XlsSource(const std::string& path, const WorkbookLimits& limits) : limits_(limits) {
        check_directory_names(path);
        ParentMessage in(read_in_child(path, limits));
        auto status = static_cast<int>(in.u32());
        bool encrypted = in.byte() != 0;
        if (encrypted)
            refuse_encrypted();
        if (status != FREEXL_OK)
            throw Failure("The .xls workbook is damaged or not an Excel workbook (FreeXL error " +
                          std::to_string(status) + ").");
        std::uint32_t count = in.u32();
        for (std::uint32_t i = 0; i < count; ++i)
            names_.push_back(in.text());
        for (std::uint32_t i = 0; i < count; ++i)
            sheets_.push_back(read_sheet(in, names_[i]));
    }

    std::vector<std::string> sheet_names() override { return names_; }

    Sheet load_sheet(std::size_t index, const std::string&) override {
        auto& sheet = sheets_.at(index);
        if (std::holds_alternative<Failure>(sheet))
            throw std::get<Failure>(sheet);
        return std::move(std::get<Sheet>(sheet));
    }

  private:
    // The sheet's cells, or the refusal its loading is to give.
    std::variant<Sheet, Failure> read_sheet(ParentMessage& in, const std::string& name) const {
        bool readable = in.byte() != 0;
        SheetBuilder builder(name, limits_);
        std::optional<Failure> refusal;
        for (std::uint8_t tag = in.byte(); tag != kEndOfSheet; tag = in.byte()) {
            if (tag != kNumber && tag != kText)
                throw Failure("The .xls workbook is damaged: reading it stopped part-way.");
            std::size_t row = in.u32(), column = in.u32();
            CellValue value;
            if (tag == kNumber)
                value = in.number();
            else
                value = in.text();
            if (!refusal)
                try {
                    builder.add(row, column, std::move(value));
                } catch (const Failure& f) {
                    refusal = f;
                }
        }
        if (!readable)
            return Failure("The .xls workbook is damaged: the sheet '" + name +
                           "' cannot be read.");
        if (refusal)
            return *refusal;
        try {
            return builder.build();
        } catch (const Failure& f) {
            return f;
        }
    }

    WorkbookLimits limits_;
    std::vector<std::string> names_;
    std::vector<std::variant<Sheet, Failure>> sheets_;
};

// ---- Choosing the format ----------------------------------------------------------------------

enum class Format { kXlsx, kXls, kNone };

Format format_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("The file cannot be opened: " + path);
    std::array<char, 8> head{};
    in.read(head.data(), head.size());
    std::string_view bytes(head.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06"))
        return Format::kXlsx;
    if (bytes == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Format::kXls;
    return Format::kNone;
}

}  // namespace

// ---- Workbook -------------------------------------------------------------------------------

Workbook Workbook::open(const std::string& path, const WorkbookLimits& limits) {
    switch (format_of(path)) {
        case Format::kXlsx:
            return Workbook(std::make_unique<XlsxSource>(path, limits));
        case Format::kXls:
            return Workbook(std::make_unique<XlsSource>(path, limits));
        default:
            throw Failure("The file is not an Excel workbook (.xlsx or .xls): " + path);
    }
}

Workbook::Workbook(std::unique_ptr<Source> source) : source_(std::move(source)) {
    names_ = source_->sheet_names();
    sheets_.resize(names_.size());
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

const Sheet& Workbook::sheet(std::size_t index) {
    auto& slot = sheets_.at(index);
    if (!slot)
        slot = source_->load_sheet(index, names_[index]);
    return *slot;
}

}  // namespace tavrell
