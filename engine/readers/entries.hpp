// The entry of each instrument layout in the table of layouts (engine/layouts.hpp), defined
// beside its reader.
#pragma once

#include "engine/layouts.hpp"

namespace tavrell {

InstrumentLayout cfx_layout();
InstrumentLayout quantstudio_layout();
InstrumentLayout ariamx_layout();
InstrumentLayout rdml_layout();
InstrumentLayout eds_layout();

}  // namespace tavrell
