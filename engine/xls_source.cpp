// The .xls decoder: a BIFF workbook in an OLE2 container, read by FreeXL in a child process.
#include <fcntl.h>
#include <freexl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/workbook_source.hpp"

namespace tavrell {

namespace {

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
    explicit ParentMessage(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
    std::uint8_t byte() { return take<std::uint8_t>(); }
    std::uint32_t u32() { return take<std::uint32_t>(); }
    double number() { return take<double>(); }
    std::string text() {
        std::size_t size = u32();
        need(size);
        std::string t(bytes_.data() + at_, size);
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
    std::vector<char> bytes_;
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

}  // namespace

std::unique_ptr<Workbook::Source> open_xls_source(const std::string& path,
                                                  const WorkbookLimits& limits) {
    return std::make_unique<XlsSource>(path, limits);
}

}  // namespace tavrell
