// What a reader found in one instrument export, as numbers: the wells' readings and the cycle
// numbers. The time axis is built from it and the timing the user gave (engine/time_axis.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/plate_format.hpp"
#include "engine/readers/rdml.hpp"
#include "engine/values.hpp"

namespace tavrell {

struct ExportTraces {
    std::string layout;  // the name of the layout read: "cfx"
    PlateFormat plate = kPlate96;
    // Each well's readings in reading order, the wells in the export's order.
    OrderedMap<std::vector<double>> wells;
    // The cycle numbers, one list per cycle column of the export: a later list continues the
    // time axis as a further file would. Empty for an export that has none.
    std::vector<std::vector<double>> cycles;
    // How many wells the export lists before its first cycle column: a new time axis takes
    // that place among them.
    std::size_t wells_before_cycles = 0;
    std::vector<std::string> sources;  // the files read
    RdmlStandards standards;           // the known amounts the file names (RDML), if any

    bool operator==(const ExportTraces&) const = default;
};

}  // namespace tavrell
