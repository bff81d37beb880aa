// Which instrument wrote an export workbook, told from the workbook itself, so that an export
// can be opened without the user naming its instrument.
#pragma once

#include <string>

#include "engine/values.hpp"

namespace tavrell {

enum class ExportLayout { CFX, AriaMx, QuantStudio };

// The workbook was read, but it shows no layout, or two.
struct LayoutUnknown : Failure {
    using Failure::Failure;
};

// A "Multicomponent Data" sheet means QuantStudio/StepOne, a sheet whose A1 is "Amplification
// Plots" AriaMx, otherwise a first sheet with a "Cycle" cell (column B or further right) CFX.
// Throws a Failure when the workbook cannot be read, a LayoutUnknown when the layout cannot be
// told; the latter's message begins in lower case, to follow the name of the export.
ExportLayout detect_layout(const std::string& path);

}  // namespace tavrell
