// The time axis and the traces of `raw`, built from what a reader found and the timing the
// user gave. Each function computes its result aside and returns it, so a refusal changes
// nothing.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/export_traces.hpp"
#include "engine/timing.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

using Traces = OrderedMap<std::vector<double>>;

// Most readings a measurement continued export by export holds, its time axis included: those
// of the largest workbook, so one workbook export always fits. Its analysis file holds each
// reading twice (raw and trimmed), which the file's reader takes in, so an analysis that could
// be saved also opens again. A whole run (QuantStudio, .eds) is bounded by its own reader; its
// trimmed traces leave out the time and cycle lists, so its file stays within the same count.
inline constexpr std::size_t kMaxAnalysisReadings = WorkbookLimits{}.cells;

// The loaded traces continued by an export timed by one cycle length: its wells' readings
// are appended to theirs (a new well follows at the end) and its cycles continue the time
// axis. Refuses an export of another plate than the loaded wells', a trace that grows
// longer than the time axis, and traces that together grow beyond kMaxAnalysisReadings.
Traces continued_traces(const AnalysisState& loaded, const ExportTraces& traces,
                        long long cycle_length);

// The traces of an export that is a whole run, as they wait for its segments: the wells, then
// its cycle numbers under "Cycle".
Traces whole_run_traces(const ExportTraces& traces);

// The time axis of a run's cycle numbers read with these segments. Refuses counts that do not
// add up to the cycles read.
std::vector<double> segment_times(const std::vector<double>& cycles,
                                  const std::vector<Segment>& segments);

}  // namespace tavrell
