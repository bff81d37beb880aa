// The readers of the instrument export layouts, one file each (their entries in the table of
// layouts: engine/readers/entries.hpp). Each reader returns what it read as ExportTraces and
// changes nothing else, so a refused file leaves the analysis as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/export_traces.hpp"
#include "engine/values.hpp"

namespace tavrell {

// The readers.
ExportTraces read_cfx(const std::string& file_path);
ExportTraces read_ariamx(const std::string& file_path);
ExportTraces read_quantstudio(const std::string& file_path);
// The chosen run and dye of an RDML file, with the file's standards; several choices left
// open are refused with RdmlChoiceNeeded.
ExportTraces read_rdml_export(const std::string& path, const std::optional<std::string>& run,
                              const std::optional<std::string>& dye);
ExportTraces read_eds_export(const std::string& path);

// The traces in a CFX sheet's columns from column B on, each its heading and then its cells:
// a cell that is no finite number is refused, naming the well (or the cycle column) and the
// row.
ExportTraces cfx_traces(const std::vector<std::vector<CellValue>>& columns);
// The traces in an AriaMx sheet's blocks: "Cycle" with the cycle numbers of column B, then
// each well's readings of its block, as cells; refused as above.
ExportTraces ariamx_traces(const OrderedMap<std::vector<CellValue>>& blocks);

// Shared by the readers.
const std::string& text_of(const CellValue& v);
// A well named like a key the engine keeps for itself would be merged into the time axis or
// the cycle numbers; `where` names the cell that holds the name.
void refuse_reserved_key(const std::string& key, const std::string& where);
// The numbers of cells[first...]; a cell that is not a finite number (a text, or a number
// too large for a double, which reads as infinity) is refused, `where` naming it.
std::vector<double> reading_numbers(const std::vector<CellValue>& cells, std::size_t first,
                                    const std::function<std::string(std::size_t)>& where);

}  // namespace tavrell
