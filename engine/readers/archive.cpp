/*
 * Opens a zip container held in memory and hands out its entries under normalised names. The
 * constructor checks the directory, lets libzip open the buffer and lists the entries; open and
 * read then look a key up and unpack through an Entry. Each Entry counts its own bytes and adds
 * them to a total kept by the archive, and passing either bound throws a Failure. An Entry refers
 * to its archive and must be gone before it.
 */
#include "engine/readers/archive.hpp"

#include <zip.h>

#include <algorithm>

#include "engine/input_file.hpp"
#include "engine/message_text.hpp"
#include "engine/zip_archive.hpp"

namespace tavrell {

namespace {

// "\Data\Run.XML" becomes "data/run.xml". Backslashes are turned first, so a leading one is
// dropped like a leading slash. Only ASCII letters are lowered.
std::string entry_key(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c == '\\')
            c = '/';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '/' && key.empty())
            continue;
        key += c;
    }
    return key;
}

}  // namespace

bool looks_like_zip(std::string_view bytes) {
    // A local file header, an empty archive, or the marker some writers put before the first
    // header (as if the archive were split).
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
           bytes.starts_with(std::string_view("PK\x05\x06", 4)) ||
           bytes.starts_with(std::string_view("PK\x07\x08", 4));
}

std::string read_whole_file(const std::string& path, std::size_t most_bytes) {
    InputFile file(path);
    // Tested before contents() is called, so an oversized file is refused without asking for its
    // bytes.
    if (file.size() > most_bytes)
        throw Failure(path + " is too large to be read: it holds more than " +
                      std::to_string(most_bytes) + " bytes.");
    return file.contents();
}

Archive::Archive(std::string bytes, std::string what)
    : bytes_(std::move(bytes)), what_(std::move(what)) {
    check_directory();
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with bytes_: libzip reads from it without freeing it, so bytes_ must
    // stay unchanged while zip_ is open.
    zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    if (source)
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip_) {
        // Copied before zip_error_fini, which may free the text. The source must be freed here
        // too, since libzip takes it over only when the open succeeds.
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        damaged("its zip container cannot be read (" + reason + ")");
    }
    zip_error_fini(&error);
    const bool listed = for_each_file_entry(zip_, [&](const char* name, std::uint64_t i) {
        std::string key = entry_key(name);
        // "Data/A.xml" and "data\a.xml" share one key, so a lookup could not tell them apart. The
        // archive is discarded by hand before the throw, because the destructor does not run for
        // an object whose constructor fails.
        if (has(key)) {
            zip_discard(zip_);
            damaged("it holds two entries for '" + excerpt(key) + "'");
        }
        // keys_ and indices_ grow together: position n in both belongs to the same entry, which
        // index_of relies on.
        keys_.push_back(std::move(key));
        indices_.push_back(static_cast<std::size_t>(i));
    });
    if (!listed) {
        zip_discard(zip_);
        refuse_entry_count();
    }
}

// The directory is checked before libzip reads it, as a workbook's is.
void Archive::check_directory() const {
    // An offset at or past the end gives an empty string, because substr throws beyond the end; a
    // piece that runs over the end comes back shorter.
    const auto fault = zip_directory_fault(bytes_.size(), [&](std::uint64_t at, std::size_t size) {
        return at < bytes_.size() ? bytes_.substr(static_cast<std::size_t>(at), size)
                                  : std::string();
    });
    if (fault == ZipFault::kTooManyEntries)
        refuse_entry_count();
    if (fault == ZipFault::kDirectoryOutside)
        damaged("its zip container's directory does not fit in the file");
}

void Archive::refuse_entry_count() const {
    throw Failure(what_ + " is too large to be read: its zip container lists more than " +
                  std::to_string(kMostZipEntries) + " entries.");
}

Archive::~Archive() {
    // Discards instead of closing, as nothing is to be written. This runs before bytes_ is
    // destroyed, while libzip's buffer still exists.
    zip_discard(zip_);
}

// Compares exactly, so the caller must pass the key in its normalised form.
bool Archive::has(std::string_view key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

// The key must be present: for a missing one the position would lie past the end of indices_.
std::size_t Archive::index_of(std::string_view key) const {
    auto at = std::find(keys_.begin(), keys_.end(), key);
    return indices_[static_cast<std::size_t>(at - keys_.begin())];
}

void Archive::damaged(const std::string& why) const {
    throw Failure(what_ + " is damaged: " + why + ".");
}

Archive::Entry::Entry(Archive& archive, std::size_t index, std::size_t most_bytes)
    : archive_(archive), most_bytes_(most_bytes) {
    key_ = entry_key(zip_get_name(archive.zip_, index, 0));
    zip_stat_t st;
    zip_stat_init(&st);
    // Tested before opening so that an encrypted entry gets its own message. If the stat call
    // fails, the open below decides.
    if (zip_stat_index(archive.zip_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method != ZIP_EM_NONE)
        throw Failure(archive.what_ + " is encrypted: its entry '" + excerpt(key_) +
                      "' cannot be read without the password.");
    file_ = zip_fopen_index(archive.zip_, index, 0);
    if (!file_)
        archive.damaged("its entry '" + excerpt(key_) + "' cannot be unpacked");
}

Archive::Entry::~Entry() {
    zip_fclose(file_);
}

// Returns 0 at the end of the entry. The bounds are tested after each piece, so at most one buffer
// is unpacked beyond them, and that piece is not handed on. Reading an entry twice counts twice
// towards the archive's total.
std::size_t Archive::Entry::pull(char* buffer, std::size_t size) {
    zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0)
        archive_.damaged("its entry '" + excerpt(key_) + "' cannot be unpacked");
    auto got = static_cast<std::size_t>(n);
    read_ += got;
    archive_.unpacked_ += got;
    if (read_ > most_bytes_ || archive_.unpacked_ > kMostUnpackedBytes)
        throw Failure(archive_.what_ + " is too large to be read: its entry '" + excerpt(key_) +
                      "' unpacks to more than " + std::to_string(most_bytes_) + " bytes.");
    return got;
}

std::unique_ptr<Archive::Entry> Archive::open(std::string_view key, std::size_t most_bytes) {
    if (!has(key))
        return nullptr;
    return std::make_unique<Entry>(*this, index_of(key), most_bytes);
}

std::optional<std::string> Archive::read(std::string_view key, std::size_t most_bytes) {
    auto entry = open(key, most_bytes);
    if (!entry)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    // Ends on the empty piece that marks the end of the entry; a failure or a passed bound leaves
    // by exception, so a partial entry is not returned.
    while (std::size_t n = entry->pull(buffer, sizeof buffer))
        bytes.append(buffer, n);
    return bytes;
}

}  // namespace tavrell
