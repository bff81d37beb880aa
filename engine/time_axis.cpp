// The time axis and the traces in `raw`, built from what a reader found and the timing the
// user typed. Each operation computes its result aside and stores it only when complete, so
// a refusal leaves the analysis as it was.
#include <cmath>
#include <functional>

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/timing.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

using Raw = OrderedMap<std::vector<double>>;

// The typed cycle length, by the pop-ups' rules; refused in their words.
long long cycle_length(const std::string& scan_freq) {
    const auto length = read_cycle_length(scan_freq);
    if (const auto* refusal = std::get_if<TimingRefusal>(&length))
        throw Failure(refusal->text);
    return std::get<long long>(length);
}

// The numbers of cells[first...]; a cell that is not a finite number (a text, or a number
// too large for a double, which reads as infinity) is refused, `where` naming it.
std::vector<double> numbers(const std::vector<CellValue>& cells, std::size_t first,
                            const std::function<std::string(std::size_t)>& where) {
    std::vector<double> values;
    for (std::size_t i = first; i < cells.size(); ++i) {
        if (!is_text(cells[i])) {
            double v = std::get<double>(cells[i]);
            if (!std::isfinite(v))
                throw Failure("The " + where(i) + " is not a finite number (" + shortest_text(v) +
                              ").");
            values.push_back(v);
            continue;
        }
        const auto& text = std::get<std::string>(cells[i]);
        throw Failure(
            "The " + where(i) + " is not a number" +
            (text.empty() ? std::string(": the cell is empty.") : ": '" + excerpt(text) + "'."));
    }
    return values;
}

// Starts "Time" with cycle x length, or continues it from its last reading.
void extend_time(Raw& raw, const std::vector<double>& cycles, long long length) {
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

void extend_trace(Raw& raw, const std::string& key, const std::vector<double>& readings) {
    auto& trace = raw[key];
    trace.insert(trace.end(), readings.begin(), readings.end());
}

bool is_blank(const std::vector<CellValue>& column) {
    for (const auto& v : column)
        if (!cell_equals(v, ""))
            return false;
    return true;
}

// The cycle length, converted when first needed.
class LazyLength {
  public:
    explicit LazyLength(const std::string& text) : text_(text) {}
    long long get() {
        if (!known_)
            value_ = cycle_length(text_);
        known_ = true;
        return value_;
    }

  private:
    const std::string& text_;
    long long value_ = 0;
    bool known_ = false;
};

// A column repeating a well's key continues its trace; a trace that so grows longer than the
// time axis cannot be fitted against it and is refused, naming the well.
void check_traces_fit(const Raw& raw) {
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

void add_cfx_column(Raw& raw, const std::vector<CellValue>& column, std::size_t index,
                    LazyLength& length) {
    std::string letter = column_letters(index + 1);  // the buffer starts at column B
    const CellValue& heading = column.front();
    if (!is_text(heading))
        throw Failure("The heading of column " + letter + " is the number " +
                      shortest_text(std::get<double>(heading)) + ", not a well key or \"Cycle\".");
    const auto& text = std::get<std::string>(heading);
    if (text == kCycleKey) {
        auto cycles = numbers(column, 1, [&](std::size_t i) {
            return "cycle number in row " + std::to_string(i + 1) +
                   " of the Cycle column (column " + letter + ")";
        });
        extend_time(raw, cycles, length.get());
        return;
    }
    std::string key = trimmed(text);
    if (key == kCycleKey || is_blank(column))
        return;
    extend_trace(raw, key, numbers(column, 1, [&](std::size_t i) {
                     return "reading of well " + excerpt(key) + " in row " + std::to_string(i + 1);
                 }));
}

// ---- QuantStudio segments -------------------------------------------------------------------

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

namespace {

// The well keys of a CFX buffer: its columns' trimmed text headings but "Cycle".
std::vector<std::string> cfx_well_keys(const std::vector<std::vector<CellValue>>& columns) {
    std::vector<std::string> keys;
    for (const auto& column : columns)
        if (!column.empty() && is_text(column.front()))
            keys.push_back(trimmed(std::get<std::string>(column.front())));
    return keys;
}

// A further CFX or AriaMx export continues the loaded traces: only on a plate of their format.
void refuse_other_plate(const AnalysisState& loaded, const PlateFormat& added) {
    if (!loaded.holds_wells() || loaded.plate_format() == added)
        return;
    throw Failure("This export holds a " + plate_name(added) + ", but the measurement it would "
                  "continue is a " + plate_name(loaded.plate_format()) +
                  ": the two cannot be one analysis. Open it as a new analysis.");
}

}  // namespace

void FitterProgram::process_data_CFX(const std::string& scan_freq) {
    refuse_other_plate(*this, plate_holding(cfx_well_keys(imported_data_CFX)));
    Raw result = raw;
    LazyLength length(scan_freq);
    for (std::size_t i = 0; i < imported_data_CFX.size(); ++i)
        if (!imported_data_CFX[i].empty())
            add_cfx_column(result, imported_data_CFX[i], i, length);
    check_traces_fit(result);
    raw = std::move(result);
}

void FitterProgram::process_data_AriaMx(const std::string& scan_freq) {
    refuse_other_plate(*this, kPlate96);  // AriaMx exports are of 96-well plates
    Raw result = raw;
    LazyLength length(scan_freq);
    for (const auto& [key, values] : imported_data_AriaMx) {
        if (key == kCycleKey) {
            auto cycles = numbers(values, 0, [](std::size_t i) {
                return "cycle number in row " + std::to_string(i + 4) +
                       " of the Cycle column (column B)";
            });
            extend_time(result, cycles, length.get());
            continue;
        }
        const std::string& well = key;  // a lambda may not capture a structured binding in clang 14
        extend_trace(result, well, numbers(values, 0, [&](std::size_t i) {
                         return "reading of well " + excerpt(well) + " in row " +
                                std::to_string(i + 2) + " of its block";
                     }));
    }
    raw = std::move(result);
}

void FitterProgram::process_data_QS(const std::vector<std::vector<std::string>>& time_list) {
    auto cycles = raw.find(kCycleKey);
    if (cycles == raw.end())
        throw Failure("No QuantStudio cycle numbers are loaded: open a QuantStudio export first.");
    const auto parsed = read_segments(time_list);
    if (const auto* refusal = std::get_if<TimingRefusal>(&parsed))
        throw Failure(refusal->text);
    const auto& segments = std::get<std::vector<Segment>>(parsed);
    std::vector<double> time = segments.size() > 1 ? several_segments(cycles->second, segments)
                                                   : single_segment(cycles->second, segments[0]);
    raw[kTimeKey] = std::move(time);
    // Whether the segments came with counts: the segment window's first row has its count
    // field once "+" was pressed, so this is what the window records when "+" is pressed.
    split_j = time_list.front().size() > 1 ? 1 : 0;
}

}  // namespace tavrell
