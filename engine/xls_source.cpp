// The .xls decoder: the BIFF8 (Excel 97 and later) or BIFF5 (Excel 5/95) records of the
// workbook stream of an OLE2 compound file.
//
// The workbook part of the stream lists the sheets (BOUNDSHEET, each with the position of its
// part), the shared texts (SST) and, for BIFF5, the code page of the texts. Each sheet's part
// runs from its BOF record to the matching EOF; its cell records are taken wherever they lie,
// whatever its DIMENSIONS record declares. Cell formats are not read: a date is its number.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/compound_file.hpp"
#include "engine/message_text.hpp"
#include "engine/workbook_source.hpp"
#include "engine/text_encoding.hpp"

namespace tavrell {

namespace {

enum RecordType : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kBof = 0x0809,
};

[[noreturn]] void short_record() {
    xls_damaged("a record is shorter than what it holds");
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    auto value = read_little_endian(bytes, at, width);
    if (!value)
        short_record();
    return static_cast<std::uint32_t>(*value);
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(little_endian(bytes, at, 2));
}

double ieee_double(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 8)
        short_record();
    double value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// An RK number: a double cut to its high 30 bits, or a 30-bit integer; either may be
// a hundredth of the value.
double rk_number(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, 8);
    }
    return (rk & 1) ? value / 100 : value;
}

// The text Excel shows for an error code of a cell.
std::string error_text(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#ERROR!";
    }
}

// ---- Records ----------------------------------------------------------------------------------

// One record with the data of the CONTINUE records that follow it, piece by piece.
struct Record {
    std::uint16_t type = 0;
    std::vector<std::string_view> pieces;
    std::string_view data() const { return pieces.front(); }
};

// The records of the workbook stream from a position on. Each CONTINUE piece is charged to the
// budget as a cell is: a piece costs memory however short it is.
class RecordStream {
  public:
    RecordStream(std::string_view stream, std::size_t at, WorkbookBudget& budget)
        : stream_(stream), at_(at), budget_(budget) {}

    std::size_t position() const { return at_; }

    // The next record, or nothing at the end of the stream.
    std::optional<Record> next() {
        if (at_ >= stream_.size())
            return std::nullopt;
        Record record;
        record.type = header_type();
        record.pieces.push_back(take_data());
        while (at_ < stream_.size() && header_type() == kContinue) {
            budget_.take_cells(1);
            record.pieces.push_back(take_data());
        }
        return record;
    }

  private:
    std::uint16_t header_type() const {
        if (stream_.size() - at_ < 4)
            xls_damaged("its workbook stream ends inside a record");
        return u16(stream_, at_);
    }
    std::string_view take_data() {
        std::size_t length = u16(stream_, at_ + 2);
        if (stream_.size() - at_ - 4 < length)
            xls_damaged("its workbook stream ends inside a record");
        std::string_view data = stream_.substr(at_ + 4, length);
        at_ += 4 + length;
        return data;
    }

    std::string_view stream_;
    std::size_t at_;
    WorkbookBudget& budget_;
};

// Reads a record's data across its pieces. A BIFF8 text whose characters go on in the next
// piece starts that piece with a byte that tells again whether they are one or two bytes.
class Cursor {
  public:
    explicit Cursor(const Record& record) : pieces_(record.pieces) {}

    std::uint8_t byte() {
        while (at_ == pieces_[piece_].size())
            next_piece();
        return static_cast<std::uint8_t>(pieces_[piece_][at_++]);
    }
    std::uint16_t u16() {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::uint32_t u32() {
        std::uint32_t low = u16();
        return low | (std::uint32_t{u16()} << 16);
    }
    void skip(std::uint64_t count) {
        while (count > 0) {
            while (at_ == pieces_[piece_].size())
                next_piece();
            std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>(count, pieces_[piece_].size() - at_));
            at_ += step;
            count -= step;
        }
    }
    bool at_end() {
        while (at_ == pieces_[piece_].size() && piece_ + 1 < pieces_.size()) {
            ++piece_;
            at_ = 0;
        }
        return at_ == pieces_[piece_].size();
    }

    // A BIFF8 text of `count` characters from its flags byte on: the characters, then the
    // formatting runs and phonetic data, which are skipped.
    std::string biff8_text(std::size_t count) {
        std::uint8_t flags = byte();
        std::uint16_t runs = (flags & 0x08) ? u16() : 0;
        std::uint32_t phonetic = (flags & 0x04) ? u32() : 0;
        bool wide = flags & 0x01;
        std::u16string text;
        text.reserve(count);
        while (text.size() < count) {
            if (at_ == pieces_[piece_].size()) {
                next_piece();
                wide = byte() & 0x01;
            }
            text.push_back(wide ? u16() : byte());
        }
        skip(std::uint64_t{runs} * 4 + phonetic);
        return utf8_of_utf16(text);
    }

    // `count` bytes as they stand (BIFF5 texts).
    std::string bytes(std::size_t count) {
        std::string out;
        while (out.size() < count)
            out += static_cast<char>(byte());
        return out;
    }

  private:
    void next_piece() {
        if (piece_ + 1 >= pieces_.size())
            short_record();
        ++piece_;
        at_ = 0;
    }

    const std::vector<std::string_view>& pieces_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
};

// ---- BIFF5 code pages -------------------------------------------------------------------------

// The character set name iconv knows for a Windows code page number.
std::string iconv_name(std::uint16_t code_page) {
    switch (code_page) {
        case 367:
            return "ASCII";
        case 1200:
            return "CP1252";  // declared by BIFF8 writers; their texts say their own
        case 10000:
        case 32768:
            return "MACINTOSH";
        case 32769:
            return "CP1252";
        case 65001:
            return "UTF-8";
        default:
            return "CP" + std::to_string(code_page);
    }
}

// Turns the byte texts of a BIFF5 workbook into UTF-8.
class CodePage {
  public:
    explicit CodePage(std::uint16_t code_page)
        : code_page_(code_page), handle_(iconv_open("UTF-8", iconv_name(code_page).c_str())) {}
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    ~CodePage() {
        if (handle_ != kNone)
            iconv_close(handle_);
    }

    std::string utf8(std::string_view bytes) const {
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
            return std::string(bytes);
        if (handle_ == kNone)
            throw Failure("The .xls workbook's texts are written in a character set (code page " +
                          std::to_string(code_page_) + ") that cannot be read.");
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        std::array<char, 256> buffer;
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        while (in_left > 0) {
            char* to = buffer.data();
            std::size_t to_left = buffer.size();
            std::size_t done = iconv(handle_, &in, &in_left, &to, &to_left);
            out.append(buffer.data(), buffer.size() - to_left);
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A byte the code page does not define stays a byte that is not UTF-8, so
                // that the cell holding it is refused as damaged.
                out += '\xFF';
                ++in;
                --in_left;
            }
        }
        return out;
    }

  private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    std::uint16_t code_page_;
    iconv_t handle_;
};

// ---- The workbook -----------------------------------------------------------------------------

constexpr std::uint8_t kWorksheet = 0;
constexpr std::uint8_t kMacroSheet = 1;

struct SheetEntry {
    std::uint32_t position = 0;  // of its BOF record in the stream
    std::size_t end = 0;         // where the next sheet's part begins
    std::uint8_t type = 0;
};

class XlsSource : public Workbook::Source {
  public:
    XlsSource(const std::string& path, const WorkbookLimits& limits) : Source(limits) {
        CompoundFile file(read_workbook_bytes(path, std::min(limits.part_bytes, limits.xls_bytes)));
        if (file.has_stream("EncryptedPackage"))
            refuse_encrypted();
        auto stream = file.stream("Workbook", limits.part_bytes);
        if (!stream)
            stream = file.stream("Book", limits.part_bytes);
        if (!stream)
            throw Failure(
                "The file is an Office document but not an Excel workbook: it holds no "
                "workbook stream.");
        budget_.take_unpacked(stream->size());
        stream_ = std::move(*stream);
        read_workbook_part();
    }

    std::vector<std::string> sheet_names() override { return names_; }

    Sheet load_sheet(std::size_t index, const std::string& name) override {
        const SheetEntry& entry = sheets_.at(index);
        SheetBuilder builder(name, budget_);
        if (has_cells(entry))
            read_cells(entry, name, builder);
        return builder.build();  // a chart sheet or module holds no cells
    }

  private:
    // The records from the stream's first BOF to its EOF: the sheets, the shared texts,
    // the code page, encryption.
    void read_workbook_part() {
        RecordStream records(stream_, 0, budget_);
        auto bof = records.next();
        if (!bof || bof->type != kBof)
            xls_damaged("its workbook stream does not begin with a workbook record");
        biff5_ = u16(bof->data(), 0) == 0x0500;
        std::uint16_t code_page = 1252;
        std::vector<std::string> biff5_names;
        bool ended = false;
        while (!ended) {
            auto record = records.next();
            if (!record)
                xls_damaged("its workbook stream ends before the list of sheets does");
            switch (record->type) {
                case kEof:
                    ended = true;
                    break;
                case kFilePass:
                    refuse_encrypted();
                case kCodePage:
                    code_page = u16(record->data(), 0);
                    break;
                case kBoundSheet:
                    biff5_names.push_back(add_sheet(*record));
                    break;
                case kSst:
                    if (!biff5_)
                        read_shared_texts(*record);
                    break;
                default:
                    break;
            }
        }
        if (sheets_.empty())
            xls_damaged("it lists no sheet");
        bound_sheet_parts(records.position());
        if (biff5_) {
            texts_ = std::make_unique<CodePage>(code_page);
            for (std::size_t i = 0; i < sheets_.size(); ++i)
                names_[i] = texts_->utf8(biff5_names[i]);
        }
    }

    static bool has_cells(const SheetEntry& sheet) {
        return sheet.type == kWorksheet || sheet.type == kMacroSheet;
    }

    // Each worksheet's part lies after the workbook part and ends where the next one begins,
    // so no record is read twice, whatever positions the file declares.
    void bound_sheet_parts(std::size_t workbook_end) {
        workbook_end_ = workbook_end;
        std::vector<std::size_t> starts;
        for (const auto& sheet : sheets_)
            if (has_cells(sheet))
                starts.push_back(sheet.position);
        std::sort(starts.begin(), starts.end());
        if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            xls_damaged("two of its sheets are declared at the same place");
        for (auto& sheet : sheets_) {
            auto next = std::upper_bound(starts.begin(), starts.end(), sheet.position);
            sheet.end = next == starts.end() ? stream_.size() : *next;
        }
    }

    // Enters the sheet of a BOUNDSHEET record; returns the name's bytes for a BIFF5 workbook,
    // whose code page may still follow.
    std::string add_sheet(const Record& record) {
        Cursor in(record);
        SheetEntry entry;
        entry.position = in.u32();
        in.byte();  // visibility: hidden sheets are read too
        entry.type = in.byte();
        std::size_t length = in.byte();
        sheets_.push_back(entry);
        if (biff5_) {
            names_.emplace_back();
            return in.bytes(length);
        }
        names_.push_back(in.biff8_text(length));
        return {};
    }

    // The shared texts: a count, then the texts, which may go on in CONTINUE records.
    void read_shared_texts(const Record& record) {
        Cursor in(record);
        in.u32();  // references to the texts, not needed
        std::uint32_t unique = in.u32();
        strings_ = {};
        while (strings_.size() < unique && !in.at_end()) {
            std::size_t length = in.u16();
            std::string text = in.biff8_text(length);
            budget_.take_cells(1);
            budget_.take_text(text.size());
            strings_.add(text);
        }
    }

    // A cell record's text: LABEL, RSTRING, STRING.
    std::string text_of(Cursor& in) const {
        std::size_t length = in.u16();
        if (!biff5_)
            return in.biff8_text(length);
        return texts_->utf8(in.bytes(length));
    }

    void read_cells(const SheetEntry& entry, const std::string& name, SheetBuilder& builder) {
        auto lost = [&] {
            xls_damaged("the sheet '" + excerpt(name) + "' is not where the workbook says");
        };
        if (entry.position < workbook_end_ || entry.position >= stream_.size())
            lost();
        RecordStream records(std::string_view(stream_).substr(0, entry.end), entry.position,
                             budget_);
        auto bof = records.next();
        if (!bof || bof->type != kBof)
            lost();
        // An embedded chart is a part of its own inside the sheet's; its records are skipped.
        std::size_t depth = 1;
        std::optional<std::pair<std::size_t, std::size_t>> formula_text;  // awaits STRING
        while (depth > 0) {
            auto record = records.next();
            if (!record)
                xls_damaged("the sheet '" + excerpt(name) + "' ends before its last record");
            if (record->type == kBof)
                ++depth;
            else if (record->type == kEof)
                --depth;
            else if (depth == 1)
                read_cell(*record, builder, formula_text);
        }
    }

    void read_cell(const Record& record, SheetBuilder& builder,
                   std::optional<std::pair<std::size_t, std::size_t>>& formula_text) const {
        std::string_view data = record.data();
        auto row = [&] { return std::size_t{u16(data, 0)}; };
        auto column = [&] { return std::size_t{u16(data, 2)}; };
        switch (record.type) {
            case kNumber:
                builder.add(row(), column(), ieee_double(data, 6));
                return;
            case kRk:
                builder.add(row(), column(), rk_number(little_endian(data, 6, 4)));
                return;
            case kMulRk: {
                if (data.size() < 6 || (data.size() - 6) % 6 != 0)
                    short_record();
                for (std::size_t i = 0, n = (data.size() - 6) / 6; i < n; ++i)
                    builder.add(row(), column() + i, rk_number(little_endian(data, 6 + 6 * i, 4)));
                return;
            }
            case kLabelSst: {
                std::uint32_t index = little_endian(data, 6, 4);
                if (index >= strings_.size())
                    xls_damaged("a cell refers to a shared text that does not exist");
                builder.add_text(row(), column(), strings_.at(index));
                return;
            }
            case kLabel:
            case kRString: {
                Cursor in(record);
                in.skip(6);
                builder.add(row(), column(), text_of(in));
                return;
            }
            case kBoolErr:
                builder.add(row(), column(), boolean_or_error(data, 6, data.size() > 7 && data[7]));
                return;
            case kFormula:
                read_formula(data, builder, formula_text);
                return;
            case kString:
                if (formula_text) {
                    Cursor in(record);
                    builder.add(formula_text->first, formula_text->second, text_of(in));
                    formula_text.reset();
                }
                return;
            default:
                return;
        }
    }

    static CellValue boolean_or_error(std::string_view data, std::size_t at, bool error) {
        if (at >= data.size())
            short_record();
        auto value = static_cast<std::uint8_t>(data[at]);
        if (error)
            return error_text(value);
        return value ? 1.0 : 0.0;
    }

    // A formula's cached result: a number, or a marker for a text (in the STRING record that
    // follows), a boolean, an error or the empty text.
    static void read_formula(std::string_view data, SheetBuilder& builder,
                             std::optional<std::pair<std::size_t, std::size_t>>& formula_text) {
        std::size_t row = u16(data, 0), column = u16(data, 2);
        if (u16(data, 12) != 0xFFFF) {
            builder.add(row, column, ieee_double(data, 6));
            return;
        }
        switch (static_cast<std::uint8_t>(data[6])) {
            case 0:
                formula_text.emplace(row, column);
                return;
            case 1:
                builder.add(row, column, boolean_or_error(data, 8, false));
                return;
            case 2:
                builder.add(row, column, boolean_or_error(data, 8, true));
                return;
            default:
                return;  // the empty text
        }
    }

    std::string stream_;
    std::size_t workbook_end_ = 0;  // of the workbook part
    bool biff5_ = false;
    std::unique_ptr<CodePage> texts_;  // of a BIFF5 workbook
    std::vector<SheetEntry> sheets_;
    std::vector<std::string> names_;
    TextStore strings_;
};

}  // namespace

std::unique_ptr<Workbook::Source> open_xls_source(const std::string& path,
                                                  const WorkbookLimits& limits) {
    return std::make_unique<XlsSource>(path, limits);
}

}  // namespace tavrell
