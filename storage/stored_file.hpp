// Reading a stored file's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/values.hpp"
#include "storage/json.hpp"

namespace tavrell {

// Far above any analysis of a 96-well plate, low enough to refuse a wrongly chosen file
// before reading it into memory.
inline constexpr std::uintmax_t kMaxStoredFileBytes = 256u * 1024 * 1024;

// The whole content of the file. Throws a Failure naming the file and the reason when it
// cannot be read, is not a regular file or is larger than kMaxStoredFileBytes.
std::string read_stored_file(const std::string& path);

// The file's text parsed as parse_stored_json does, read in pieces and never held whole: a
// failure to open or read it is thrown as read_stored_file's, a text that is no valid file_kind
// is refused as parse_stored_json refuses it.
Json parse_stored_file(const std::string& path, std::string_view file_kind);

}  // namespace tavrell
