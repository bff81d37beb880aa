// The analysis file (.dntp): the whole analysis as one JSON object of 32 members.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core_program.hpp"

namespace tavrell {

// The file's text for the analysis: every stored field, in the file's member order. The
// reader buffers, AIC_single and the chart figure are not stored.
std::string analysis_text(const AnalysisState& state);
// The same text handed to put in pieces of about a megabyte, never held whole.
void write_analysis_text(const AnalysisState& state,
                         const std::function<void(std::string_view piece)>& put);

// Sets the stored fields of state from a file's text; the fields the file does not hold keep
// their values. The whole text is parsed and checked first: every member present with the
// right kind, fit records of 7 and 5 items with 5 x 5 and 3 x 3 covariances. A text that is
// not a valid analysis file is refused with a Failure saying what is wrong, and state is left
// unchanged. Members of other names are ignored; NaN and infinities are taken in any number.
void read_analysis_text(std::string_view text, AnalysisState& state);
// read_analysis_text of the file at path, read in pieces and never held whole; a file that
// cannot be opened or read is refused as read_stored_file refuses it.
void read_analysis_file(const std::string& path, AnalysisState& state);

}  // namespace tavrell
