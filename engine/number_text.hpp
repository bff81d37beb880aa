// The one place where numbers become text and text becomes numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/values.hpp"

namespace tavrell {

// Shortest decimal text that reads back as the same double, in the form of Python's
// repr(): positional for decimal exponents -4 ... 15 with at least one digit after the
// point (10.0, 0.0001), otherwise exponent form with a sign and two digits at least
// (1e-05, 1.5e+16). Non-finite values give "nan", "inf" and "-inf".
std::string shortest_text(double v);

// As shortest_text, but an integer Number is written without fraction: 10.
std::string number_text(const Number& n);

// A result on the plate grid: one decimal ("12.3", "7.0"), or the failure mark as is.
std::string result_text(const ResultValue& r);

// Fixed-point text with the given number of decimals, as "{:.Nf}" formats it.
std::string fixed_text(double v, int decimals);

// A text reads as a number when it is a decimal floating-point number with an optional
// sign and exponent, white space (as trimmed takes it) around it allowed. Empty text, a lone
// sign, a decimal comma, "inf" and "nan" do not read.
std::optional<double> read_number(std::string_view text);

// A whole number: decimal digits with an optional sign, white space around allowed.
std::optional<long long> read_whole_number(std::string_view text);

// One or more of the digits 0 to 9 and nothing else: what a cycle length may be typed as.
bool is_digits(std::string_view text);

// The largest cycle length, segment interval or cycle count taken from the user: far beyond
// any plate run (11.5 days), and small enough that every time on the axis (cycle numbers times
// lengths, summed over files and segments) is a whole number that a double holds exactly.
inline constexpr long long kLargestTiming = 1'000'000;

// How a typed cycle length, interval or count reads: digits only, and then zero, too large
// (above kLargestTiming) or usable.
enum class TimingText { NotDigits, Zero, TooLarge, Usable };
TimingText timing_text(std::string_view text);

// White space removed at both ends: the ASCII blanks and the Unicode spaces (a no-break
// space included), so a well key or heading typed with one names the same thing.
std::string trimmed(std::string_view text);

}  // namespace tavrell
