// RDML files and instrument run files (.eds) as entries of the table of layouts: told from
// their content, and their readings returned as a spreadsheet export's, so that the timing and
// the fitting go on as for that export (RDML as CFX, through the cycle length; a run file as
// QuantStudio/StepOne, through segments).
#pragma once

#include <string>

#include "engine/export_traces.hpp"
#include "engine/readers/eds.hpp"
#include "engine/readers/rdml.hpp"

namespace tavrell {

enum class RunFileKind { None, Rdml, Eds };

// Told from the file's bytes, whatever its name: a zip holding the multicomponent data of a
// run file is a run file (it may hold a workbook part too); a zip or XML document with an
// <rdml> root is RDML. Anything else, also a file that cannot be read, is None.
RunFileKind run_file_kind(const std::string& path);

// The RDML plate as traces timed by a cycle length, as a CFX export's (a well that starts late
// has fewer readings).
ExportTraces rdml_traces(const RdmlPlate& plate);

// The run file's plate as the QuantStudio/StepOne reader reads a sheet: a whole run, timed by
// segments.
ExportTraces eds_traces(const EdsPlate& plate);

}  // namespace tavrell
