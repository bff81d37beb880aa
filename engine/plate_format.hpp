// The shape of a plate: how many rows and columns it has, and its well keys ("C10": a row
// letter and a column number). Everything that walks the wells of a plate asks this value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrell {

// Well key -> (row, column): "C10" gives (3, 10). Refuses keys that are not two or three
// characters long or whose characters after the first are not a decimal number. Makes no
// range test: that is the plate format's.
std::pair<int, int> keys_to_index(const std::string& key);
// (row, column) -> well key, the reverse of keys_to_index: row 3, column 10 gives C10.
std::string index_to_keys(int row, int column);

class PlateFormat {
  public:
    constexpr PlateFormat(int rows, int columns) : rows_(rows), columns_(columns) {}

    constexpr int rows() const { return rows_; }
    constexpr int columns() const { return columns_; }
    constexpr int wells() const { return rows_ * columns_; }

    // The key of the well in row 1..rows(), column 1..columns().
    std::string key(int row, int column) const { return index_to_keys(row, column); }
    // (row, column) of a key that names a well of this plate; nothing for any other text
    // ("A01", "I1" on a 96-well plate, "Time").
    std::optional<std::pair<int, int>> position(const std::string& key) const;
    bool contains(const std::string& key) const { return position(key).has_value(); }

    // The letter of a row: 1 gives "A".
    static std::string row_name(int row);
    // The first and the last well: "A1" and "H12" on a 96-well plate.
    std::string first_key() const { return key(1, 1); }
    std::string last_key() const { return key(rows_, columns_); }

    constexpr bool operator==(const PlateFormat&) const = default;

  private:
    int rows_;
    int columns_;
};

// The 96-well plate: rows A-H, columns 1-12.
inline constexpr PlateFormat kPlate96{8, 12};
// The 384-well plate: rows A-P, columns 1-24.
inline constexpr PlateFormat kPlate384{16, 24};

// True when the key names a well of the 96-well plate (A-H, 1-12).
bool is_plate_well(const std::string& key);

// The plate that wells with these keys lie on: the 384-well plate when one of them lies
// beyond H12 on it, else the 96-well plate. Keys that name no well of either are passed over.
PlateFormat plate_holding(const std::vector<std::string>& keys);
// True for a text of the form of a well key, a capital letter and a column number ("Q1",
// "A25"), whichever plate it names a well of, if any. Other texts are names, not wells.
bool has_well_key_form(const std::string& key);
// "96-well plate", "384-well plate".
std::string plate_name(const PlateFormat& format);
// "a 96-well plate (A1 to H12)": how messages name the plate a key does not fit.
std::string plate_with_range(const PlateFormat& format);

}  // namespace tavrell
