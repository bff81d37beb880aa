/*
 * Turns the timing texts a user typed into numbers, or into a refusal carrying the dialog's words.
 * The read_ functions return the refusal as a value; the typed_ functions call them and throw its
 * text as a Failure. Segments are handled in a fixed order: empty fields across all rows first,
 * then, row by row, the digits and range of the fields in use and their conversion. Whether the
 * counts add up to the cycles read is left to segment_times().
 */
#include "engine/timing.hpp"

#include <algorithm>

#include "engine/number_text.hpp"
#include "engine/values.hpp"

namespace tavrell {

namespace {

// A missing field reads as empty, so the empty-field check also covers rows that are too short,
// without indexing past their end.
std::string field(const std::vector<std::string>& row, std::size_t i) {
    return i < row.size() ? row[i] : std::string();
}

// An empty field says what to fill in; the segment window leaves no field out.
std::optional<TimingRefusal> empty_field_refusal(
    const std::vector<std::vector<std::string>>& rows) {
    if (rows.size() <= 1) {
        if (rows.empty() || field(rows[0], 0).empty())
            return TimingRefusal{"Error", "You must type the time intervals of plate reading!"};
        return std::nullopt;
    }
    for (const auto& row : rows)
        if (field(row, 0).empty() || field(row, 1).empty())
            return TimingRefusal{"Error", "You must fill all of the input fields!"};
    return std::nullopt;
}

// An interval (is_interval) or a count that is no usable number.
std::optional<TimingRefusal> segment_field_refusal(const std::string& text, bool is_interval) {
    switch (timing_text(text)) {
        case TimingText::NotDigits:
            return TimingRefusal{"Error", "You must type numbers (integers) into the input fields"};
        case TimingText::Zero:
            if (is_interval)  // a segment of 0 cycles only adds no times
                return TimingRefusal{"input error", "The time intervals must be at least 1 second"};
            break;
        case TimingText::TooLarge:
            return TimingRefusal{"input error",
                                 "The time intervals and cycle numbers can be at most " +
                                     std::to_string(kLargestTiming)};
        case TimingText::Usable:
            break;
    }
    return std::nullopt;
}

// Callers test the text with timing_text() first, so bad input has been refused before the
// fallback 0 could hide it.
long long whole(const std::string& text) {
    return read_whole_number(text).value_or(0);
}

}  // namespace

std::variant<long long, TimingRefusal> read_cycle_length(const std::string& text) {
    switch (timing_text(text)) {
        case TimingText::NotDigits:
            return TimingRefusal{"input error", "You must type a number"};
        case TimingText::Zero:
            return TimingRefusal{"input error", "The cycle length must be at least 1 second"};
        case TimingText::TooLarge:
            return TimingRefusal{"input error", "The cycle length can be at most " +
                                                    std::to_string(kLargestTiming) + " seconds"};
        case TimingText::Usable:
            break;
    }
    return whole(text);
}

std::variant<std::vector<Segment>, TimingRefusal> read_segments(
    const std::vector<std::vector<std::string>>& rows) {
    if (auto refusal = empty_field_refusal(rows))
        return *refusal;
    // A lone row {"30", "abc"} thus passes and becomes {30, 0}; with a second row the same text is
    // refused.
    const std::size_t used = rows.size() > 1 ? 2 : 1;  // a lone row's count is not used
    std::vector<Segment> segments;
    for (const auto& row : rows) {
        for (std::size_t f = 0; f < std::min(used, row.size()); ++f)
            if (auto refusal = segment_field_refusal(row[f], f == 0))
                return *refusal;
        // row[0] exists, and with several rows row[1] too, because empty_field_refusal() has
        // turned away rows lacking them.
        segments.push_back({whole(row[0]), used > 1 ? whole(row[1]) : 0});
    }
    return segments;
}

Timing typed_cycle_length(const std::string& text) {
    const auto length = read_cycle_length(text);
    if (const auto* refusal = std::get_if<TimingRefusal>(&length))
        throw Failure(refusal->text);
    return CycleLength{std::get<long long>(length)};
}

Timing typed_segments(const std::vector<std::vector<std::string>>& rows) {
    auto segments = read_segments(rows);
    if (const auto* refusal = std::get_if<TimingRefusal>(&segments))
        throw Failure(refusal->text);
    // front() is valid since read_segments() refuses an empty list. The flag looks at the row's
    // width, so a lone row with a count field sets it although that count is stored as 0.
    return SegmentTiming{std::move(std::get<std::vector<Segment>>(segments)),
                         rows.front().size() > 1};
}

}  // namespace tavrell
