// Helpers of the fuzz targets: turning fuzzer bytes into a workbook file, and stopping with
// a report when an operation breaks its contract (contract.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrell::fuzz {

// Marks the start of one part in the parts form of a workbook: "@@ xl/workbook.xml" on a
// line of its own, the part's bytes up to the next marker line.
inline constexpr std::string_view kPartMarker = "@@ ";

// Writes the input to this process's scratch file and returns its path. Input in the parts
// form becomes a zip archive of those parts, stored uncompressed with correct checksums, so
// mutations reach the XML instead of failing the archive's checksum test; any other input
// (a zip, an OLE2 container, anything) is written as it is.
const std::string& workbook_file(const std::uint8_t* data, std::size_t size);

// Aborts with the fault when there is one, so the fuzzer keeps the input.
void check(const std::string& fault);

}  // namespace tavrell::fuzz
