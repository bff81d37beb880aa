// Hand-built .xls workbooks: BIFF8 records in the workbook stream of a compound file, for
// record sequences no spreadsheet program writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrell::test {

// One record: its type, its length and its data.
std::string biff_record(std::uint16_t type, const std::string& data);

// A BIFF8 workbook stream: the workbook part (BOF, `globals`, a BOUNDSHEET for one worksheet
// "Data", EOF), then the sheet (BOF, `sheet`, EOF).
std::string biff8_stream(const std::string& globals, const std::string& sheet);

// A NUMBER record of the cell at (row, column), counted from 0.
std::string number_record(std::uint16_t row, std::uint16_t column, double value);

// Writes a version 4 compound file (4096-byte sectors) whose root storage holds the stream
// "Workbook", padded to at least 4096 bytes so that it lies in ordinary sectors.
void write_xls(const std::string& path, std::string stream);

}  // namespace tavrell::test
