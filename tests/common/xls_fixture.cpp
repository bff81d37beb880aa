/*
 * Builds a workbook from the inside out: records become byte strings, biff8_stream joins them into
 * one stream, and write_xls wraps that stream in a compound file on disk. Integers wider than a
 * byte go through put, which lays them out little-endian on any host, while number_record copies
 * the double as it lies in memory. Several offsets are computed before the bytes they point to
 * exist, so the sizes used in the sums must match what is written afterwards.
 */
#include "tests/common/xls_fixture.hpp"

#include <cstring>
#include <fstream>

namespace tavrell::test {

namespace {

constexpr std::size_t kSector = 4096;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;

// Overwrites bytes that are already there, so the string must reach at least to `at + width`. The
// low byte goes first: 0x0809 in two bytes is written as 09 08.
void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string le(std::uint64_t value, std::size_t width) {
    std::string bytes(width, '\0');
    put(bytes, 0, value, width);
    return bytes;
}

std::string directory_entry(const std::u16string& name, std::uint8_t type, std::uint32_t child,
                            std::uint32_t start, std::uint64_t size) {
    std::string e(128, '\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        put(e, 2 * i, name[i], 2);
    // The name length is counted in bytes and includes the closing zero character, so "Workbook"
    // gives 2 * (8 + 1) = 18.
    put(e, 0x40, 2 * (name.size() + 1), 2);
    e[0x42] = static_cast<char>(type);
    e[0x43] = 1;
    put(e, 0x44, kFree, 4);
    put(e, 0x48, kFree, 4);
    put(e, 0x4C, child, 4);
    put(e, 0x74, start, 4);
    put(e, 0x78, size, 8);
    return e;
}

}  // namespace

std::string biff_record(std::uint16_t type, const std::string& data) {
    return le(type, 2) + le(data.size(), 2) + data;
}

std::string number_record(std::uint16_t row, std::uint16_t column, double value) {
    std::string data = le(row, 2) + le(column, 2) + le(0, 2) + std::string(8, '\0');
    std::memcpy(data.data() + 6, &value, 8);
    return biff_record(0x0203, data);
}

std::string biff8_stream(const std::string& globals, const std::string& sheet) {
    const std::string bof_globals = biff_record(0x0809, le(0x0600, 2) + le(0x0005, 2) +
                                                            std::string(12, '\0'));
    const std::string eof = biff_record(0x000A, "");
    const std::string name = "Data";
    // BOUNDSHEET holds the offset of the sheet's BOF, which lies behind it, so its own size must
    // be known before it is built. With empty globals the sheet starts at 20 + 0 + 16 + 4 = 40.
    const std::size_t bound_sheet_bytes = 4 + 4 + 2 + 1 + 1 + name.size();
    const std::size_t sheet_at = bof_globals.size() + globals.size() + bound_sheet_bytes + eof.size();
    const std::string bound_sheet = biff_record(
        0x0085, le(sheet_at, 4) + std::string(2, '\0') + le(name.size(), 1) + '\0' + name);
    const std::string bof_sheet =
        biff_record(0x0809, le(0x0600, 2) + le(0x0010, 2) + std::string(12, '\0'));
    return bof_globals + globals + bound_sheet + eof + bof_sheet + sheet + eof;
}

// Sectors: the FAT first, then the directory, then the stream.
void write_xls(const std::string& path, std::string stream) {
    // The filler is a record too, and its 4 header bytes come on top: a stream of 100 bytes gets
    // 3996 zeros and ends at 4100, which takes two sectors.
    if (stream.size() < kSector)
        stream += biff_record(0x0000, std::string(kSector - stream.size(), '\0'));
    const std::size_t stream_sectors = (stream.size() + kSector - 1) / kSector;
    const std::size_t per_fat = kSector / 4;
    std::size_t fat_sectors = 1;
    // The table needs an entry for each of its own sectors, one for the directory and one per
    // stream sector. With 1024 entries a sector, 1022 stream sectors still fit in one FAT sector
    // and 1023 need two.
    while (fat_sectors * per_fat < fat_sectors + 1 + stream_sectors)
        ++fat_sectors;
    const auto directory_at = static_cast<std::uint32_t>(fat_sectors);
    std::string header(kSector, '\0');
    std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put(header, 0x18, 0x003E, 2);
    put(header, 0x1A, 0x0004, 2);
    put(header, 0x1C, 0xFFFE, 2);
    put(header, 0x1E, 12, 2);
    put(header, 0x20, 6, 2);
    put(header, 0x28, 1, 4);
    put(header, 0x2C, fat_sectors, 4);
    put(header, 0x30, directory_at, 4);
    put(header, 0x38, 4096, 4);
    put(header, 0x3C, kEndOfChain, 4);
    put(header, 0x44, kEndOfChain, 4);
    for (std::size_t i = 0; i < 109; ++i)
        put(header, 0x4C + 4 * i, i < fat_sectors ? i : kFree, 4);
    // Filling with 0xFF makes every entry not set below equal to kFree.
    std::string fat(fat_sectors * kSector, '\xFF');
    for (std::size_t i = 0; i < fat_sectors; ++i)
        put(fat, 4 * i, kFatSector, 4);
    put(fat, 4 * directory_at, kEndOfChain, 4);
    // Each entry names the next sector of the stream. With one FAT sector and two stream sectors,
    // entry 2 holds 3 and entry 3 ends the chain.
    for (std::size_t i = 0; i < stream_sectors; ++i) {
        const std::size_t id = directory_at + 1 + i;
        put(fat, 4 * id, i + 1 == stream_sectors ? kEndOfChain : id + 1, 4);
    }
    std::string directory = directory_entry(u"Root Entry", 5, 1, kEndOfChain, 0) +
                            directory_entry(u"Workbook", 2, kFree, directory_at + 1, stream.size());
    directory.resize(kSector, '\0');
    // Padded after the directory entry has taken stream.size(), so the entry records the length
    // without this padding.
    stream.resize(stream_sectors * kSector, '\0');
    std::ofstream out(path, std::ios::binary);
    out << header << fat << directory << stream;
}

}  // namespace tavrell::test
