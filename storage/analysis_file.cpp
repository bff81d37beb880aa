#include "storage/analysis_file.hpp"

#include <iterator>
#include <variant>

#include "engine/time_axis.hpp"
#include "storage/json.hpp"
#include "storage/json_fields.hpp"
#include "storage/stored_file.hpp"

namespace tavrell {

// An analysis's file holds each of its readings twice (raw and lag_splitted), the fits and
// calibration far below a million values more: it must stay within what the reader takes.
static_assert(kMaxJsonValues >= 2 * kMaxAnalysisReadings + 1'000'000);

namespace {

constexpr const char* kFileKind = "analysis file";

// ---- Fields -> text, one overload per kind of member -----------------------------------

void write(JsonWriter& w, const Number& n) {
    w.number(n);
}
void write(JsonWriter& w, const OptNumber& n) {
    if (n)
        w.number(*n);
    else
        w.value(Json());
}
void write(JsonWriter& w, bool flag) {
    w.value(Json(flag));
}
void write(JsonWriter& w, long long whole) {
    w.number(Number::whole(static_cast<double>(whole)));
}
void write(JsonWriter& w, const ResultValue& r) {
    if (r.is_mark())
        w.text(kFailureMark);
    else
        w.number(r.amount());
}

// A list of numbers; a real written as a real.
template <class T>
void write(JsonWriter& w, const std::vector<T>& values) {
    w.begin_array();
    for (const auto& v : values)
        w.number(Number(v));
    w.end_array();
}

void write(JsonWriter& w, const FlagList& keys) {
    w.begin_array();
    for (const auto& k : keys)
        w.text(k);
    w.end_array();
}

template <std::size_t N>
void write_reals(JsonWriter& w, const std::array<double, N>& values) {
    for (double v : values)
        w.number(Number(v));
}

// The parameters, the chi-square and the covariance rows.
template <int P>
void write(JsonWriter& w, const FitRecordT<P>& record) {
    w.begin_array();
    write_reals(w, record.params);
    w.number(Number(record.chi_square));
    w.begin_array();
    for (const auto& row : record.covariance) {
        w.begin_array();
        write_reals(w, row);
        w.end_array();
    }
    w.end_array();
    w.end_array();
}

template <class V>
void write(JsonWriter& w, const OrderedMap<V>& map) {
    w.begin_object();
    for (const auto& [key, value] : map) {
        w.key(key);
        write(w, value);
    }
    w.end_object();
}

// ---- JSON -> fields, the same kinds --------------------------------------------------

void read(const JsonField& f, Number& n) {
    n = f.number();
}
void read(const JsonField& f, OptNumber& n) {
    n = f.number_or_null();
}
void read(const JsonField& f, bool& flag) {
    flag = f.flag();
}
void read(const JsonField& f, long long& whole) {
    whole = f.whole_number();
}
void read(const JsonField& f, ResultValue& r) {
    if (const auto* amount = f.json().get<Number>()) {
        r = *amount;
        return;
    }
    const auto* text = f.json().get<std::string>();
    if (!text || *text != kFailureMark)
        f.refuse("must be a number or \"x\"");
    r = ResultValue::mark();
}

// Reals are moved out of the parsed text: a large plate's readings are held once.
void read(const JsonField& f, std::vector<double>& values) {
    values = f.take_reals();
}

void read(const JsonField& f, std::vector<Number>& values) {
    values.resize(f.list());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = f.item(i).number();
}

void read(const JsonField& f, FlagList& keys) {
    keys.resize(f.list());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = f.item(i).text();
}

template <int P>
void read(const JsonField& f, FitRecordT<P>& record) {
    f.list(P + 2);
    for (int i = 0; i < P; ++i)
        record.params[i] = f.item(i).number();
    record.chi_square = f.item(P).number();
    JsonField matrix = f.item(P + 1);
    matrix.list(P);
    for (int r = 0; r < P; ++r) {
        JsonField row = matrix.item(r);
        row.list(P);
        for (int c = 0; c < P; ++c)
            record.covariance[r][c] = row.item(c).number();
    }
}

// A repeated member name keeps its first place and takes the last value.
template <class V>
void read(const JsonField& f, OrderedMap<V>& map) {
    map.clear();
    for (auto& member : f.object())
        read(f.entry(member), map[member.name]);
}

// ---- The members ------------------------------------------------------------------------

// The field a member holds; its type is the member's kind and chooses how it is written
// and read.
template <class T>
using FieldOf = T AnalysisState::*;
using MemberField =
    std::variant<FieldOf<OrderedMap<std::vector<double>>>, FieldOf<OrderedMap<FitRecord>>,
                 FieldOf<OrderedMap<SingleFitRecord>>, FieldOf<OrderedMap<ResultValue>>,
                 FieldOf<OrderedMap<Number>>, FieldOf<std::vector<double>>,
                 FieldOf<std::vector<Number>>, FieldOf<OptNumber>, FieldOf<Number>, FieldOf<bool>,
                 FieldOf<long long>, FieldOf<FlagList>>;

struct Member {
    const char* name;
    MemberField field;
};

// Every member of the file, in the file's order. Two names differ from their fields:
// raw_data holds raw, calib_ready is_calibration_ready.
const Member kMembers[] = {
    {"raw_data", &AnalysisState::raw},
    {"lag_splitted", &AnalysisState::lag_splitted},
    {"double_fitted", &AnalysisState::double_fitted},
    {"single_fitted", &AnalysisState::single_fitted},
    {"result", &AnalysisState::result},
    {"calib_all", &AnalysisState::calib_all},
    {"calib_eff", &AnalysisState::calib_eff},
    {"outer", &AnalysisState::outer},
    {"zero", &AnalysisState::zero},
    {"x_minutes", &AnalysisState::x_minutes},
    {"average_k2", &AnalysisState::average_k2},
    {"calAmplitude", &AnalysisState::calAmplitude},
    {"x_pmol", &AnalysisState::x_pmol},
    {"slope", &AnalysisState::slope},
    {"intercept", &AnalysisState::intercept},
    {"R2", &AnalysisState::R2},
    {"calib_ready", &AnalysisState::is_calibration_ready},
    {"split_j", &AnalysisState::split_j},
    {"runtwarn", &AnalysisState::runtwarn},
    {"optwarn", &AnalysisState::optwarn},
    {"min_cal", &AnalysisState::min_cal},
    {"max_cal", &AnalysisState::max_cal},
    {"outer_results", &AnalysisState::outer_results},
    {"empty_wells", &AnalysisState::empty_wells},
    {"Akaike_single", &AnalysisState::Akaike_single},
    {"equal_k1_k2", &AnalysisState::equal_k1_k2},
    {"wrong_k1", &AnalysisState::wrong_k1},
    {"wrong_k2", &AnalysisState::wrong_k2},
    {"negative_A1", &AnalysisState::negative_A1},
    {"close_to_zero", &AnalysisState::close_to_zero},
    {"A1_high_error", &AnalysisState::A1_high_error},
    {"param_high_error", &AnalysisState::param_high_error},
};

}  // namespace

void write_analysis_text(const AnalysisState& s, const JsonWriter::Put& put) {
    JsonWriter w(put);
    w.begin_object();
    for (const Member& m : kMembers) {
        w.key(m.name);
        std::visit([&](auto field) { write(w, s.*field); }, m.field);
    }
    w.end_object();
    w.finish();
}

std::string analysis_text(const AnalysisState& s) {
    std::string text;
    write_analysis_text(s, [&text](std::string_view piece) { text += piece; });
    return text;
}

namespace {

void read_parsed(Json& parsed, AnalysisState& state) {
    JsonField file(parsed, kFileKind);
    JsonObject& root = file.object();
    AnalysisState s = state;  // the fields the file does not hold keep their values
    for (const Member& m : kMembers)
        std::visit([&](auto field) { read(file.member(root, m.name), s.*field); }, m.field);
    state = std::move(s);
}

}  // namespace

void read_analysis_text(std::string_view text, AnalysisState& state) {
    Json parsed = parse_stored_json(text, kFileKind);
    read_parsed(parsed, state);
}

void read_analysis_file(const std::string& path, AnalysisState& state) {
    Json parsed = parse_stored_file(path, kFileKind);
    read_parsed(parsed, state);
}

}  // namespace tavrell
