#include "engine/time_axis.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "engine/message_text.hpp"

namespace tavrell {

namespace {

// Starts "Time" with cycle x length, or continues it from its last reading.
void extend_time(Traces& raw, const std::vector<double>& cycles, long long length) {
    auto time = raw.find(kTimeKey);
    if (time == raw.end()) {
        std::vector<double> axis;
        for (double c : cycles)
            axis.push_back(c * static_cast<double>(length));
        raw[kTimeKey] = std::move(axis);
        return;
    }
    auto& axis = time.value();
    double last = axis.empty() ? 0.0 : axis.back();
    for (double c : cycles)
        axis.push_back(c * static_cast<double>(length) + last);
}

void extend_trace(Traces& raw, const std::string& key, const std::vector<double>& readings) {
    auto& trace = raw[key];
    trace.insert(trace.end(), readings.begin(), readings.end());
}

// A column repeating a well's key continues its trace; a trace that so grows longer than the
// time axis cannot be fitted against it and is refused, naming the well.
void check_traces_fit(const Traces& raw) {
    auto time = raw.find(kTimeKey);
    if (time == raw.end())
        return;
    for (const auto& [key, trace] : raw)
        if (!is_reserved_key(key) && trace.size() > time->second.size())
            throw Failure("The well " + excerpt(key) + " has " + std::to_string(trace.size()) +
                          " readings for " + std::to_string(time->second.size()) +
                          " times of the time axis: its key heads more columns than the Cycle "
                          "column continues.");
}

// 4000000 as "4,000,000": a count a reader takes in at a glance.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

// Exports added one after another could make an analysis larger than its file may be when it
// is opened again: the export that would is refused, named by its file. An RDML run's readings
// are bounded without its time axis, so even a first export can be too large.
void refuse_too_many_readings(const AnalysisState& loaded, const Traces& raw,
                              const ExportTraces& added) {
    std::size_t readings = 0;
    for (const auto& entry : raw)
        readings += entry.second.size();
    if (readings <= kMaxAnalysisReadings)
        return;
    const std::string name =
        added.sources.empty()
            ? std::string("This export")
            : excerpt(std::filesystem::path(added.sources.back()).filename().string());
    const std::string limit = fmt::format(
        "more than the {} one analysis can hold (its analysis file could not be opened again)",
        grouped(kMaxAnalysisReadings));
    if (!loaded.holds_wells())
        throw Failure(fmt::format("{} holds {} readings with its time axis, {}.", name,
                                  grouped(readings), limit));
    throw Failure(fmt::format(
        "{} cannot be added: the measurement would hold {} readings, {}. Open it as a new "
        "analysis.",
        name, grouped(readings), limit));
}

// A further export continues the loaded traces: only on a plate of their format.
void refuse_other_plate(const AnalysisState& loaded, const PlateFormat& added) {
    if (!loaded.holds_wells() || loaded.plate_format() == added)
        return;
    throw Failure("This export holds a " + plate_name(added) +
                  ", but the measurement it would "
                  "continue is a " +
                  plate_name(loaded.plate_format()) +
                  ": the two cannot be one analysis. Open it as a new analysis.");
}

[[noreturn]] void cycles_do_not_match() {
    throw Failure("The number of the cycles does not match with data length");
}

std::vector<double> single_segment(const std::vector<double>& cycles, const Segment& segment) {
    const auto interval = static_cast<double>(segment.seconds);
    std::vector<double> time;
    for (double c : cycles)
        time.push_back(c * interval);
    return time;
}

std::vector<double> several_segments(const std::vector<double>& cycles,
                                     const std::vector<Segment>& segments) {
    std::vector<double> intervals;
    std::vector<std::size_t> counts;
    long double total = 0;
    for (const Segment& segment : segments) {
        intervals.push_back(static_cast<double>(segment.seconds));
        total += static_cast<long double>(segment.cycles);
        counts.push_back(static_cast<std::size_t>(segment.cycles));
    }
    // The counts must add up to the cycles read; tested first, so each count below is bounded.
    if (total != static_cast<long double>(cycles.size()))
        cycles_do_not_match();

    std::vector<double> time;
    for (std::size_t p = 0; p < counts[0]; ++p)
        time.push_back(cycles[p] * intervals[0]);
    std::size_t done = 0;
    for (std::size_t r = 1; r < segments.size(); ++r) {
        done += counts[r - 1];
        double last = time.empty() ? 0.0 : time.back();
        for (std::size_t p = done; p < done + counts[r]; ++p)
            time.push_back(last + (cycles[p] - static_cast<double>(done)) * intervals[r]);
    }
    return time;
}

}  // namespace

Traces continued_traces(const AnalysisState& loaded, const ExportTraces& traces,
                        long long cycle_length) {
    refuse_other_plate(loaded, traces.plate);
    Traces result = loaded.raw;
    std::size_t well = 0;
    for (const auto& [key, readings] : traces.wells) {
        if (well++ == traces.wells_before_cycles)
            for (const auto& cycles : traces.cycles)
                extend_time(result, cycles, cycle_length);
        extend_trace(result, key, readings);
    }
    if (traces.wells_before_cycles >= traces.wells.size())
        for (const auto& cycles : traces.cycles)
            extend_time(result, cycles, cycle_length);
    check_traces_fit(result);
    refuse_too_many_readings(loaded, result, traces);
    return result;
}

Traces whole_run_traces(const ExportTraces& traces) {
    Traces raw = traces.wells;
    raw[kCycleKey] = traces.cycles.empty() ? std::vector<double>() : traces.cycles.front();
    return raw;
}

std::vector<double> segment_times(const std::vector<double>& cycles,
                                  const std::vector<Segment>& segments) {
    return segments.size() > 1 ? several_segments(cycles, segments)
                               : single_segment(cycles, segments[0]);
}

}  // namespace tavrell
