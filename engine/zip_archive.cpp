/*
 * Opens a workbook's zip container through libzip and unpacks its parts as streams held to size
 * limits. The raw directory is checked first, then libzip opens the file and index_entries() maps
 * each part's normalized name to its entry index. open() looks a key up in that map and gives an
 * EntryStream, whose pull() counts what is really unpacked against the part's limit and the
 * workbook's budget. The streams read through the archive's handle, so the ZipArchive must outlive
 * them.
 */
#include "engine/zip_archive.hpp"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/byte_order.hpp"
#include "engine/input_file.hpp"
#include "engine/message_text.hpp"
#include "engine/workbook_source.hpp"

namespace tavrell {

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Brings the different spellings of a part's path to one key: "/xl/./Worksheets\..\Sheet1.xml"
// becomes "xl/sheet1.xml". Empty segments and "." are dropped, and a ".." with nothing before it
// is ignored, so a key never climbs above the root.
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
    // The last segment has no separator after it, so it is added here.
    flush();
    std::string key;
    for (const auto& s : segments)
        key += (key.empty() ? "" : "/") + s;
    return lowered(key);
}

namespace {

[[noreturn]] void damaged(const std::string& part, const std::string& what) {
    throw Failure("The workbook is damaged: the part '" + excerpt(part) + "' " + what + ".");
}

[[noreturn]] void too_many_entries() {
    throw Failure(
        "The workbook is too large to be a plate export: its zip archive lists more than " +
        std::to_string(kMostZipEntries) + " entries; the workbook was not read.");
}

[[noreturn]] void too_large(const std::string& key) {
    throw Failure("The workbook part '" + excerpt(key) +
                  "' is too large to be a plate export; the workbook was not read.");
}

// ---- The archive's directory, checked before libzip reads it -----------------------------

constexpr std::size_t kEndRecordBytes = 22;          // without its comment
// The comment's length is a 16-bit field, so an end record starts at most 22 + 65535 = 65557 bytes
// before the file's end.
constexpr std::size_t kMostCommentBytes = 0xFFFF;
constexpr std::size_t kDirectoryEntryBytes = 46;     // without name, extra field and comment
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndRecordBytes = 56;

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

std::uint64_t field(std::string_view bytes, std::size_t at, std::size_t width) {
    return read_little_endian(bytes, at, width).value_or(0);
}

// The directory a ZIP64 end record gives, when the locator before the end record at `end`
// (an offset into the container) points at one.
std::optional<Directory> zip64_directory(std::uint64_t size, const ZipBytes& read,
                                         std::uint64_t end) {
    // The locator stands directly before the end record. With fewer than 20 bytes there, the
    // unsigned subtraction below would wrap round.
    if (end < kZip64LocatorBytes)
        return std::nullopt;
    const std::string locator = read(end - kZip64LocatorBytes, kZip64LocatorBytes);
    if (!locator.starts_with("PK\x06\x07"))
        return std::nullopt;
    const std::uint64_t at = field(locator, 8, 8);
    if (at > size)
        return std::nullopt;
    const std::string record = read(at, kZip64EndRecordBytes);
    // The length is checked along with the signature, so the three fields below lie inside the
    // record.
    if (!record.starts_with("PK\x06\x06") || record.size() < kZip64EndRecordBytes)
        return std::nullopt;
    return Directory{field(record, 32, 8), field(record, 40, 8), field(record, 48, 8)};
}

[[noreturn]] void refuse_container(int error) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    // The text belongs to the zip_error_t, so it is copied before zip_error_fini() frees it.
    std::string reason = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw Failure("The workbook is damaged: its zip container cannot be read (" + reason + ").");
}

}  // namespace

// Searches the file's tail backwards for end records. The signature's bytes can also occur inside
// a comment, so the entry limit is applied to each record found, while the bounds are checked for
// the one nearest the file's end.
std::optional<ZipFault> zip_directory_fault(std::uint64_t size, const ZipBytes& read) {
    const std::uint64_t tail_bytes =
        std::min<std::uint64_t>(size, kEndRecordBytes + kMostCommentBytes);
    const std::uint64_t tail_start = size - tail_bytes;
    const std::string tail = read(tail_start, static_cast<std::size_t>(tail_bytes));
    std::optional<Directory> last;
    // At position 0 the search stops by hand: at - 1 would wrap to npos, and rfind() would start
    // again from the end without ever finishing.
    for (std::size_t at = tail.rfind("PK\x05\x06"); at != std::string::npos;
         at = at == 0 ? std::string::npos : tail.rfind("PK\x05\x06", at - 1)) {
        if (tail.size() - at < kEndRecordBytes)
            continue;
        Directory directory{field(tail, at + 10, 2), field(tail, at + 12, 4),
                            field(tail, at + 16, 4)};
        // A field filled with ones says that the real number is in the ZIP64 record. When no such
        // record can be read, the values of the plain record are kept.
        if (directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF ||
            directory.offset == 0xFFFFFFFF)
            directory = zip64_directory(size, read, tail_start + at).value_or(directory);
        if (directory.entries > kMostZipEntries)
            return ZipFault::kTooManyEntries;
        if (!last)
            last = directory;
    }
    if (!last)
        return std::nullopt;  // no end record: libzip says the file is no zip archive
    // The offset is tested first, so that size - offset cannot wrap. An entry takes at least 46
    // bytes, so a directory that claims 10 entries in fewer than 460 bytes is refused.
    if (last->offset > size || last->size > size - last->offset ||
        last->size < last->entries * kDirectoryEntryBytes)
        return ZipFault::kDirectoryOutside;
    return std::nullopt;
}

// Calls `take` with each file's name and its index in the archive. Names that end in a slash or
// backslash are folders and are skipped, so the indexes may have gaps. It gives false, before any
// call, when the count is negative or above the limit.
bool for_each_file_entry(zip_t* archive,
                         const std::function<void(const char*, std::uint64_t)>& take) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMostZipEntries)
        return false;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name && !std::string_view(name).ends_with('/') &&
            !std::string_view(name).ends_with('\\'))
            take(name, static_cast<std::uint64_t>(i));
    }
    return true;
}

namespace {

// The workbook's directory checked before libzip reads it.
void check_directory(const InputFile& file) {
    const auto fault = zip_directory_fault(
        file.size(), [&](std::uint64_t at, std::size_t size) {
            return file.read(static_cast<std::size_t>(at), size);
        });
    if (fault == ZipFault::kTooManyEntries)
        too_many_entries();
    if (fault == ZipFault::kDirectoryOutside)
        throw Failure(
            "The workbook is damaged: its zip container's directory does not fit in the file.");
}

}  // namespace

// ---- Entries ----------------------------------------------------------------------------------

EntryStream::EntryStream(zip_t* archive, std::uint64_t index, std::string key,
                         WorkbookBudget& budget)
    : key_(std::move(key)), limit_(budget.limits().part_bytes), budget_(budget) {
    // libzip marks in st.valid which fields it filled in, so each is tested before use. The size
    // is only what the archive states: it lets an oversized part be refused before unpacking, and
    // pull() counts the real bytes.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) == 0) {
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limit_)
            too_large(key_);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            refuse_encrypted();
    }
    file_ = zip_fopen_index(archive, index, 0);
    if (!file_) {
        // An encrypted entry may show itself only when it is opened, so the error code is looked
        // at before the part is called damaged.
        int code = zip_error_code_zip(zip_get_error(archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
            refuse_encrypted();
        damaged(key_, "cannot be unpacked");
    }
}

// Runs only for a fully constructed stream, so file_ is not null here: a constructor that throws
// leaves no object to destroy.
EntryStream::~EntryStream() {
    zip_fclose(file_);
}

// Can serve as an XmlReader::Pull, as it gives 0 at the part's end. A part of exactly limit_ bytes
// passes; the read that goes beyond it throws, and its bytes are not reported to the caller.
std::size_t EntryStream::pull(char* buffer, std::size_t size) {
    zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0)
        damaged(key_, "cannot be unpacked");
    read_ += static_cast<std::size_t>(n);
    if (read_ > limit_)
        too_large(key_);
    budget_.take_unpacked(static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

// ---- The archive ------------------------------------------------------------------------------

// libzip reads the file through a descriptor of the file that was checked to be a regular one,
// never through the path again.
ZipArchive::ZipArchive(const std::string& path, WorkbookBudget& budget) : budget_(budget) {
    InputFile file(path);
    check_directory(file);
    // libzip takes over the descriptor it is given, so it gets a duplicate and InputFile goes on
    // owning its own.
    int fd = dup(file.descriptor());
    if (fd < 0)
        throw Failure("Cannot open " + path + ": " + std::strerror(errno));
    int error = 0;
    zip_.reset(zip_fdopen(fd, ZIP_RDONLY, &error));
    if (!zip_) {
        // After a failed zip_fdopen() the duplicate still belongs to this function and must be
        // closed here.
        close(fd);
        refuse_container(error);
    }
    index_entries();
}

void ZipArchive::Closer::operator()(zip_t* archive) const {
    // Frees the archive without writing, where zip_close() would try to save changes.
    zip_discard(archive);
}

void ZipArchive::index_entries() {
    const bool listed = for_each_file_entry(zip_.get(), [&](const char* name, std::uint64_t i) {
        // Two entries whose names differ only in case or slashes, such as "xl/A.xml" and
        // "XL\a.xml", have the same key. They are refused, as it would be unclear which of them is
        // the part.
        auto [entry, added] = entries_.emplace(part_key(name), i);
        if (!added)
            throw Failure("The workbook is damaged: it holds two entries for the part '" +
                          excerpt(entry->first) + "'.");
    });
    if (!listed)
        too_many_entries();
}

// The key must already be in the form part_key() gives, as it is looked up unchanged. A part that
// is not there gives null rather than a Failure, so the caller decides whether it can do without
// it.
std::unique_ptr<EntryStream> ZipArchive::open(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    return std::make_unique<EntryStream>(zip_.get(), it->second, key, budget_);
}

}  // namespace tavrell
