// The timing the user types for an export: one cycle length, or QuantStudio/StepOne-style
// segments (an interval and, when there are several, a count of cycles each). Parsed once,
// at the edge, by the same rules for the pop-ups and the batch; the engine takes the numbers.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrell {

// One reading interval and how many cycles it lasts (0 for a lone segment, whose count is
// not used).
struct Segment {
    long long seconds = 0;
    long long cycles = 0;
    bool operator==(const Segment&) const = default;
};

// Why a typed timing cannot be used, in the words of the pop-ups: the title and text of their
// error dialog.
struct TimingRefusal {
    std::string title;
    std::string text;
    bool operator==(const TimingRefusal&) const = default;
};

// A cycle length: digits only, from 1 to kLargestTiming seconds.
std::variant<long long, TimingRefusal> read_cycle_length(const std::string& text);

// Segment rows as the segment window hands them over: the interval text first and, when the
// row has one, the count text. Every used field filled in (a lone row's count is not used),
// intervals digits from 1 to kLargestTiming seconds, counts digits up to kLargestTiming.
std::variant<std::vector<Segment>, TimingRefusal> read_segments(
    const std::vector<std::vector<std::string>>& rows);

// A timing as the engine takes it: one cycle length in seconds, or segments.
struct CycleLength {
    long long seconds = 0;
    bool operator==(const CycleLength&) const = default;
};
struct SegmentTiming {
    std::vector<Segment> segments;
    // The rows came with cycle counts: the segment window's first row has its count field
    // once "+" was pressed, which the analysis records.
    bool counted = false;
    bool operator==(const SegmentTiming&) const = default;
};
using Timing = std::variant<CycleLength, SegmentTiming>;

// The typed texts as a timing by the rules above; a refusal is thrown as a Failure with the
// pop-up's text.
Timing typed_cycle_length(const std::string& text);
Timing typed_segments(const std::vector<std::vector<std::string>>& rows);

}  // namespace tavrell
