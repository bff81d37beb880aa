/*
 * Builds in memory an archive with one empty local entry and a directory that repeats one record
 * `count` times, closed by the ZIP64 end record, its locator and the ordinary end record.
 */
#include "tests/common/zip_fixture.hpp"

#include <cstdint>

namespace tavrell::test {

namespace {

std::string le(std::uint64_t value, std::size_t width) {
    std::string bytes;
    for (std::size_t i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

std::string zip_directory_bomb(std::size_t count) {
    const std::string local = "PK\x03\x04" + le(20, 2) + std::string(20, '\0') + le(1, 2) +
                              le(0, 2) + "a";
    // One record takes 47 bytes, and its local header offset of 0 points at the single entry.
    std::string central = "PK\x01\x02" + le(20, 2) + le(20, 2) + std::string(20, '\0') +
                          le(1, 2) + std::string(12, '\0') + le(0, 4) + "a";
    std::string bytes = local;
    bytes.reserve(local.size() + central.size() * count + 200);
    for (std::size_t i = 0; i < count; ++i)
        bytes += central;
    const std::size_t directory_size = central.size() * count;
    const std::size_t zip64_at = bytes.size();
    bytes += "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
             le(count, 8) + le(count, 8) + le(directory_size, 8) + le(local.size(), 8);
    bytes += "PK\x06\x07" + le(0, 4) + le(zip64_at, 8) + le(1, 4);
    // The all-ones counts, size and offset send a reader to the ZIP64 record for the real values.
    bytes += "PK\x05\x06" + le(0, 4) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) +
             le(0xFFFFFFFF, 4) + le(0, 2);
    return bytes;
}

}  // namespace tavrell::test
