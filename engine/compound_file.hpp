// An OLE2 compound file (the container of .xls workbooks) held in memory: its header, sector
// tables (FAT with DIFAT, mini-FAT) and directory, and the streams of its root storage.
//
// Everything the file declares is checked before it is used: a sector past the end of the
// file, a chain that runs in a cycle or breaks off, a directory entry that does not exist or
// a stream longer than the file refuses the file with a Failure whose message begins
// "The .xls workbook is damaged: ". Nothing is read outside the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_order.hpp"

namespace tavrell {

// Refuses an .xls workbook: "The .xls workbook is damaged: " and why, as a sentence.
[[noreturn]] void xls_damaged(const std::string& why);

class CompoundFile {
  public:
    // Reads the header, the sector tables and the directory of the file's bytes.
    explicit CompoundFile(std::string bytes);

    // Whether the root storage holds a stream of this name (letter case ignored).
    bool has_stream(std::string_view name) const;
    // The bytes of the root storage's stream of this name (letter case ignored), or nothing
    // when there is none. A stream longer than `most` bytes is refused as too large.
    std::optional<std::string> stream(std::string_view name, std::size_t most) const;

  private:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    void read_header();
    void read_fat();
    void read_directory();
    void find_root_streams();
    void read_mini_stream();

    std::string_view sector(std::uint32_t id) const;
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::size_t sectors, std::size_t wanted) const;
    std::vector<std::uint32_t> table_of(const std::vector<std::uint32_t>& sectors) const;
    std::string regular_stream(const Entry& entry) const;
    std::string mini_stream(const Entry& entry) const;
    const Entry* root_stream(std::string_view name) const;

    std::string bytes_;
    std::size_t sector_size_ = 512;
    std::size_t sector_count_ = 0;  // sectors that begin inside the file
    bool version_4_ = false;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> root_streams_;  // entries_ indexes
    std::string mini_bytes_;                 // the mini stream, the root entry's stream
};

}  // namespace tavrell
