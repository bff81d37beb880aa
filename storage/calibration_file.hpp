// The calibration setup file (.calib): well key -> known amount in pmol, one JSON object.
#pragma once

#include <string>
#include <string_view>

#include "engine/calibration_wells.hpp"  // refuse_layout_off_plate, for the file's callers
#include "engine/plate_format.hpp"
#include "engine/values.hpp"

namespace tavrell {

// The file's text for a calibration layout, members in the layout's order: {} when empty.
std::string calibration_text(const OrderedMap<Number>& calib_all);

// The layout a file's text holds, in the file's member order; an integer amount stays an
// integer. The text is refused with a Failure saying what is wrong when it is not a JSON
// object whose member names are wells A1 to P24 and whose values are numbers.
OrderedMap<Number> read_calibration_text(std::string_view text);

}  // namespace tavrell
