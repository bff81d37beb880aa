// The readers of the instrument export layouts, one file each, and their entries in the table
// of layouts (engine/layouts.hpp). Each reader builds its result aside and stores it only when
// the whole file was read, so a refused file leaves the analysis as it was.
#pragma once

#include <string>

#include "engine/layouts.hpp"
#include "engine/values.hpp"

namespace tavrell {

// The table's entry of each layout.
InstrumentLayout cfx_layout();
InstrumentLayout quantstudio_layout();
InstrumentLayout ariamx_layout();
InstrumentLayout rdml_layout();
InstrumentLayout eds_layout();

// Shared by the readers.
const std::string& text_of(const CellValue& v);
// A well named like a key the engine keeps for itself would be merged into the time axis or
// the cycle numbers; `where` names the cell that holds the name.
void refuse_reserved_key(const std::string& key, const std::string& where);

}  // namespace tavrell
