/*
 * Edits the maps that say which wells calibrate a plate, lists the wells behind a header and
 * checks a layout against the plate. The edits leave the stored line and results alone. Erasing an
 * absent key does nothing, so no edit requires the well to be in a particular map first.
 */
#include "engine/calibration_wells.hpp"

#include "engine/core_program.hpp"

namespace tavrell {

void set_amount(AnalysisState& state, const std::string& key, Number amount) {
    state.calib_all[key] = amount;
}

void remove_from_calibration(AnalysisState& state, const std::string& key) {
    state.calib_all.erase(key);
    state.calib_eff.erase(key);
    state.zero.erase(key);
    state.outer.erase(key);
}

void exclude(AnalysisState& state, const std::string& key, std::optional<Number> shown) {
    // The known amount stays in calib_all. With neither a shown nor a known amount, the well just
    // leaves the line and no exclusion is recorded.
    state.calib_eff.erase(key);
    if (shown)
        state.outer[key] = *shown;
    else if (const auto known = state.calib_all.find(key); known != state.calib_all.end())
        state.outer[key] = known->second;
}

void take_back(AnalysisState& state, const std::string& key, std::optional<Number> shown) {
    state.outer.erase(key);
    if (shown)
        state.calib_all[key] = *shown;
}

std::vector<std::pair<int, int>> header_wells(const PlateFormat& plate, int header_row,
                                              int header_column) {
    std::vector<std::pair<int, int>> wells;
    // Row 0 is the header row, so (0, 3) yields (1, 3), (2, 3) and so on down to the last row.
    if (header_row == 0) {
        for (int row = 1; row <= plate.rows(); ++row)
            wells.emplace_back(row, header_column);
    } else {
        for (int column = 1; column <= plate.columns(); ++column)
            wells.emplace_back(header_row, column);
    }
    return wells;
}

void refuse_layout_off_plate(const OrderedMap<Number>& layout, const PlateFormat& plate) {
    for (const auto& entry : layout)
        if (!plate.contains(entry.first))
            throw Failure("The calibration setup names well " + entry.first + ", which is not on " +
                          "the " + plate_name(plate) + " of this analysis (" + plate.first_key() +
                          " to " + plate.last_key() + ").");
}

}  // namespace tavrell
