// The zip container of an instrument run file or an exchange file, read from memory: its
// entries listed by name, each unpacked in pieces with a bound on its size, so a damaged
// archive or a zip bomb is refused with a message instead of filling the memory. Its directory
// is checked and its entries listed by the code that reads a workbook's (engine/zip_archive):
// at most 100,000 entries, a directory that lies inside the file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values.hpp"

struct zip;
struct zip_file;

namespace tavrell {

// True when the bytes begin like a zip archive (a local file header or an empty archive).
bool looks_like_zip(std::string_view bytes);

// The bytes of a file the program reads whole (a run file, an exchange file), read through
// InputFile; a file beyond `most_bytes` is refused naming it.
std::string read_whole_file(const std::string& path, std::size_t most_bytes);

class Archive {
  public:
    // `what` names the file in messages ("The RDML file", "The run file").
    Archive(std::string bytes, std::string what);
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive();

    // Entry names as keys: forward slashes, no leading slash, lower case (writers differ in
    // case and some use backslashes). Folders are left out; two entries of one key refuse the
    // archive as damaged.
    const std::vector<std::string>& keys() const { return keys_; }
    bool has(std::string_view key) const;

    // Pulls one entry's bytes in pieces; more than `most_bytes` refuses the archive.
    class Entry {
      public:
        Entry(Archive& archive, std::size_t index, std::size_t most_bytes);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
        std::size_t pull(char* buffer, std::size_t size);

      private:
        Archive& archive_;
        std::string key_;
        std::size_t most_bytes_;
        std::size_t read_ = 0;
        zip_file* file_ = nullptr;
    };

    std::unique_ptr<Entry> open(std::string_view key, std::size_t most_bytes);
    // The whole entry; none when the archive holds no such entry.
    std::optional<std::string> read(std::string_view key, std::size_t most_bytes);

    [[noreturn]] void damaged(const std::string& why) const;

  private:
    std::size_t index_of(std::string_view key) const;
    void check_directory() const;
    [[noreturn]] void refuse_entry_count() const;

    std::string bytes_;
    std::string what_;
    zip* zip_ = nullptr;
    std::vector<std::string> keys_;
    std::vector<std::size_t> indices_;
    std::size_t unpacked_ = 0;  // over every entry read: bounds the time a bomb can take
};

// Bytes one archive may unpack in all, over every entry read from it.
inline constexpr std::size_t kMostUnpackedBytes = std::size_t{1} << 30;

}  // namespace tavrell
