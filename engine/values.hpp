// Value kinds shared by the engine, the stored files and the user interface.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

namespace tavrell {

// Every map of the analysis keeps its entries in the order of first insertion.
template <class V>
using OrderedMap = tsl::ordered_map<std::string, V>;

// A number that remembers whether it was an integer where it came from (a stored file
// or a calibration setup file), so that it is shown and written back the same way:
// the integer 10 as "10", the real 10.0 as "10.0".
struct Number {
    double value = 0.0;
    bool integer = false;

    Number() = default;
    constexpr Number(double v) : value(v) {}  // NOLINT: a real is the common case
    static constexpr Number whole(double v) {
        Number n(v);
        n.integer = true;
        return n;
    }
    constexpr operator double() const { return value; }  // NOLINT
    bool operator==(const Number&) const = default;
};

// A value that is a number or null (absent).
using OptNumber = std::optional<Number>;

// A well's result: an amount in pmol, or the failure mark "x".
class ResultValue {
  public:
    ResultValue() = default;                         // the failure mark
    ResultValue(Number amount) : amount_(amount) {}  // NOLINT
    static ResultValue mark() { return ResultValue(); }
    bool is_mark() const { return !amount_.has_value(); }
    Number amount() const { return *amount_; }
    bool operator==(const ResultValue&) const = default;

  private:
    std::optional<Number> amount_;
};

inline constexpr const char* kFailureMark = "x";

// A cell value of a reader buffer: a number (as a double) or a text; an empty cell is
// the empty text.
using CellValue = std::variant<double, std::string>;

inline bool is_text(const CellValue& v) {
    return std::holds_alternative<std::string>(v);
}
inline bool cell_equals(const CellValue& v, const char* word) {
    return is_text(v) && std::get<std::string>(v) == word;
}

// Fit records. The double fit: A1, k1, A2, k2, y0, chi-square, 5 x 5 covariance;
// the single fit: A1, k1, y0, chi-square, 3 x 3 covariance. Covariance rows and
// columns follow the record's own parameter order.
template <int P>
struct FitRecordT {
    std::array<double, P> params{};
    double chi_square = 0.0;
    std::array<std::array<double, P>, P> covariance{};

    double standard_error(int i) const;
    bool operator==(const FitRecordT&) const = default;
};

using FitRecord = FitRecordT<5>;
using SingleFitRecord = FitRecordT<3>;

// Indices of the double fit record's parameters.
enum FitParam { kA1 = 0, kK1 = 1, kA2 = 2, kK2 = 3, kY0 = 4 };

using FlagList = std::vector<std::string>;

inline bool contains(const FlagList& list, const std::string& key) {
    for (const auto& k : list)
        if (k == key)
            return true;
    return false;
}

// A failure that carries the message shown to the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tavrell

template <int P>
double tavrell::FitRecordT<P>::standard_error(int i) const {
    return std::sqrt(std::abs(covariance[i][i]));
}
