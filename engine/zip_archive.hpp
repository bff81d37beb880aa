// Reading the entries of a zip archive (an .xlsx workbook): entry names as part keys, and each
// entry's bytes pulled in pieces under the workbook's budget, never unpacked whole.
//
// Before any zip container the program reads (a workbook here, a run or exchange file in
// engine/readers/archive) is indexed, its directory's size and entry count are checked against
// the file, so that a directory of millions of entries in a small file is refused at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/workbook.hpp"

struct zip;
struct zip_file;

namespace tavrell {

// ---- Shared by every zip container ------------------------------------------------------------

// Most entries a zip container may list: far more than any workbook or run file has.
inline constexpr std::size_t kMostZipEntries = 100'000;

// Why a zip container is refused before libzip reads its directory.
enum class ZipFault { kTooManyEntries, kDirectoryOutside };

// The container's bytes from `at` on, at most `size` of them (fewer at its end).
using ZipBytes = std::function<std::string(std::uint64_t at, std::size_t size)>;

// Checks a container of `size` bytes before libzip reads it: every end record in its last bytes
// (a comment may hold the signature too) must list at most kMostZipEntries entries, and the last
// one's directory must lie inside the container. libzip would otherwise allocate the entries of
// a huge directory before it finds anything wrong.
std::optional<ZipFault> zip_directory_fault(std::uint64_t size, const ZipBytes& read);

// Calls take(name, index) for each entry of the opened container that holds a file (folder
// entries end in a slash or backslash), in order; false, having called nothing, when the
// container lists more than kMostZipEntries entries.
bool for_each_file_entry(zip* archive, const std::function<void(const char*, std::uint64_t)>& take);

// ---- Workbooks --------------------------------------------------------------------------------

// A part name as a key: forward slashes, no leading slash, "." and ".." resolved, letter
// case ignored (zip entries written by some programs differ from the references in case or
// use backslashes).
std::string part_key(std::string_view name);

// ASCII letters in lower case.
std::string lowered(std::string_view text);

// The uncompressed bytes of one entry, pulled in pieces: an entry that inflates beyond the
// budget's part limit is refused, whatever size the archive declares for it, and every byte is
// charged to the budget.
class EntryStream {
  public:
    EntryStream(zip* archive, std::uint64_t index, std::string key, WorkbookBudget& budget);
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;
    ~EntryStream();

    // Fills the buffer with the entry's next bytes; 0 at its end.
    std::size_t pull(char* buffer, std::size_t size);

  private:
    std::string key_;
    std::size_t limit_;
    WorkbookBudget& budget_;
    std::size_t read_ = 0;
    zip_file* file_ = nullptr;
};

class ZipArchive {
  public:
    // Opens the archive and indexes its entries by part key. Two entries that resolve to the
    // same part would let the program read another part than a spreadsheet program shows: the
    // archive is refused.
    ZipArchive(const std::string& path, WorkbookBudget& budget);
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool has(const std::string& key) const { return entries_.count(key) != 0; }
    // The entry of this part key opened for reading; none when the archive does not hold it.
    std::unique_ptr<EntryStream> open(const std::string& key);

  private:
    void index_entries();

    struct Closer {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, Closer> zip_;
    WorkbookBudget& budget_;
    std::map<std::string, std::uint64_t> entries_;
};

}  // namespace tavrell
