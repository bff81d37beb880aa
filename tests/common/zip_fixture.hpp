// Hand-made zip containers whose directory no writer would produce.
#pragma once

#include <cstddef>
#include <string>

namespace tavrell::test {

// The bytes of a zip archive of `count` directory entries that all point at one empty local
// entry, with ZIP64 end records: some 47 bytes an entry.
std::string zip_directory_bomb(std::size_t count);

// Offset of the ZIP64 end record's directory size field in zip_directory_bomb's bytes, counted
// from their end; the entry counts are the two fields of 8 bytes before it.
inline constexpr std::size_t kBombDirectorySizeFromEnd = 22 + 20 + 56 - 40;

}  // namespace tavrell::test
