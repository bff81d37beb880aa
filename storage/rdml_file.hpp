// The analysis written as an RDML 1.3 file, so that its readings and results travel on to
// the field's other tools: a zip holding rdml_data.xml (the plate format, one reaction per
// well with its raw readings as amplification points, the calibration wells as standards with
// their quantity in nMol, the wells left out of the calibration line marked excluded, each
// well's amount or the reason it has none in the reaction's note) and the analysis file itself
// as tavrell_analysis.dntp.
#pragma once

#include <string>

#include "engine/core_program.hpp"

namespace tavrell {

inline constexpr const char* kRdmlDocumentName = "rdml_data.xml";
inline constexpr const char* kRdmlAnalysisName = "tavrell_analysis.dntp";
// The dye and target the written reactions are read through.
inline constexpr const char* kRdmlDye = "reporter dye";
inline constexpr const char* kRdmlTarget = "dNTP";

// The XML document for a plate of rows x columns wells. Refuses an analysis without readings
// and a well that is not on the plate.
std::string rdml_document(const AnalysisState& state, int rows = 8, int columns = 12);

// The file's bytes: the zip of the document and the analysis file.
std::string rdml_file_bytes(const AnalysisState& state, int rows = 8, int columns = 12);

// Writes the file through a temporary beside it (the old file stays when the save fails).
void save_rdml_file(const std::string& path, const AnalysisState& state, int rows = 8,
                    int columns = 12);

}  // namespace tavrell
