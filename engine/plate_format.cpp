/*
 * Converts between well keys and row and column numbers, and picks and names the plate that keys
 * belong to. keys_to_index only takes the text apart; position adds the plate's bounds and turns a
 * refusal into an empty result, and the plate tests rest on that. Rows and columns count from 1.
 */
#include "engine/plate_format.hpp"

#include <algorithm>

#include "engine/message_text.hpp"
#include "engine/values.hpp"

namespace tavrell {

std::pair<int, int> keys_to_index(const std::string& key) {
    if (key.size() != 2 && key.size() != 3)
        throw Failure("Not a well key: '" + excerpt(key) + "' (a row letter and a column number)");
    std::string digits = key.substr(1);
    for (char c : digits)
        if (c < '0' || c > '9')
            throw Failure("Not a well key: '" + excerpt(key) + "'");
    // 'A' gives 1 and 'C' gives 3, while a character before 'A' gives zero or less and 'a' gives
    // 33, so a caller that needs a real well must test the range.
    int row = static_cast<unsigned char>(key[0]) - 'A' + 1;
    // At most two digits get here, so stoi cannot overflow.
    return {row, std::stoi(digits)};
}

std::string index_to_keys(int row, int column) {
    std::string key = PlateFormat::row_name(row);
    key.append(std::to_string(column));
    return key;
}

std::string PlateFormat::row_name(int row) {
    return std::string(1, static_cast<char>('A' - 1 + row));
}

std::optional<std::pair<int, int>> PlateFormat::position(const std::string& key) const {
    // A leading zero ("A01") would name the same well twice.
    if ((key.size() != 2 && key.size() != 3) || key[1] == '0')
        return std::nullopt;
    try {
        const auto [row, column] = keys_to_index(key);
        if (row >= 1 && row <= rows_ && column >= 1 && column <= columns_)
            return std::pair{row, column};
    } catch (const Failure&) {
    }
    return std::nullopt;
}

bool is_plate_well(const std::string& key) {
    return kPlate96.contains(key);
}

// The first key that fits only the larger plate, such as B13, decides; an empty list gives the
// 96-well plate.
PlateFormat plate_holding(const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (!kPlate96.contains(key) && kPlate384.contains(key))
            return kPlate384;
    return kPlate96;
}

bool has_well_key_form(const std::string& key) {
    if (key.size() < 2 || key.size() > 3 || key[0] < 'A' || key[0] > 'Z')
        return false;
    return std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string plate_name(const PlateFormat& format) {
    return std::to_string(format.wells()) + "-well plate";
}

std::string plate_with_range(const PlateFormat& format) {
    return "a " + plate_name(format) + " (" + format.first_key() + " to " + format.last_key() + ")";
}

}  // namespace tavrell
