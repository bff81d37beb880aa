// Numbers stored in files as bytes: little-endian unsigned integers of 1 to 8 bytes, read only
// where all their bytes lie inside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrell {

// The little-endian number of `width` (at most 8) bytes at `at`, or nothing when they do not
// all lie inside `bytes`.
inline std::optional<std::uint64_t> read_little_endian(std::string_view bytes, std::size_t at,
                                                       std::size_t width) {
    if (at > bytes.size() || bytes.size() - at < width)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The 16-bit unit of two bytes, in little-endian order unless `big_endian`.
inline char16_t utf16_unit(unsigned char first, unsigned char second, bool big_endian) {
    return static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
}

}  // namespace tavrell
