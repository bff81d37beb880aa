// RDML files and instrument run files (.eds) as entries of the table of layouts: told from
// their content, and their readings put where the import of a spreadsheet export puts them, so
// that the timing and the fitting go on as for that export (RDML as CFX, through the cycle
// length; a run file as QuantStudio/StepOne, through segments).
#pragma once

#include <string>

#include "engine/core_program.hpp"
#include "engine/readers/eds.hpp"
#include "engine/readers/rdml.hpp"

namespace tavrell {

enum class RunFileKind { None, Rdml, Eds };

// Told from the file's bytes, whatever its name: a zip holding the multicomponent data of a
// run file is a run file (it may hold a workbook part too); a zip or XML document with an
// <rdml> root is RDML. Anything else, also a file that cannot be read, is None.
RunFileKind run_file_kind(const std::string& path);

// The RDML plate as a CFX export reads: the reader buffer holds a "Cycle" column and one
// column per well (a well that starts late has a shorter column), which the cycle length then
// turns into the time axis and the traces.
void load_rdml_plate(FitterProgram& program, const RdmlPlate& plate);

// The run file's plate as the QuantStudio/StepOne reader leaves a sheet: the traces, then
// "Cycle", in `raw`, for the segments. `raw` is replaced.
void load_eds_plate(FitterProgram& program, const EdsPlate& plate);

// The chosen run and dye of an RDML file into the reader buffer; its standards returned.
// Several choices left open are refused with RdmlChoiceNeeded.
RdmlStandards read_rdml_plate(FitterProgram& program, const std::string& path,
                              const std::optional<std::string>& run,
                              const std::optional<std::string>& dye);

}  // namespace tavrell
