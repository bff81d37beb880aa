#include "storage/analysis_file.hpp"

#include "storage/json.hpp"
#include "storage/json_fields.hpp"

namespace tavrell {

namespace {

constexpr const char* kFileKind = "analysis file";

// ---- Fields -> JSON -------------------------------------------------------------------

Json number(const Number& n) {
    return Json(n);
}
Json real(double v) {
    return Json(Number(v));
}
Json optional(const OptNumber& n) {
    return n ? number(*n) : Json();
}
Json result_json(const ResultValue& r) {
    return r.is_mark() ? Json(kFailureMark) : number(r.amount());
}

template <class T>
Json list(const std::vector<T>& values) {
    JsonArray array;
    array.reserve(values.size());
    for (const auto& v : values)
        array.push_back(Json(Number(v)));
    return Json(std::move(array));
}

Json flags(const FlagList& keys) {
    JsonArray array;
    for (const auto& k : keys)
        array.push_back(Json(k));
    return Json(std::move(array));
}

template <class V, class ToJson>
Json object(const OrderedMap<V>& map, ToJson to_json) {
    JsonObject members;
    members.reserve(map.size());
    for (const auto& [key, value] : map)
        members.push_back({key, to_json(value)});
    return Json(std::move(members));
}

template <int P>
Json fit_record(const FitRecordT<P>& record) {
    JsonArray items;
    for (double p : record.params)
        items.push_back(real(p));
    items.push_back(real(record.chi_square));
    JsonArray rows;
    for (const auto& row : record.covariance)
        rows.push_back(list(std::vector<double>(row.begin(), row.end())));
    items.push_back(Json(std::move(rows)));
    return Json(std::move(items));
}

Json numbers_map(const OrderedMap<Number>& map) {
    return object(map, number);
}
Json lists_map(const OrderedMap<std::vector<double>>& map) {
    return object(map, list<double>);
}

// ---- JSON -> fields -------------------------------------------------------------------

template <class T>
std::vector<T> read_list(const JsonField& f) {
    const JsonArray& array = f.array();
    std::vector<T> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        values.push_back(T(f.item(array, i).number()));
    return values;
}

FlagList read_flags(const JsonField& f) {
    const JsonArray& array = f.array();
    FlagList keys;
    keys.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        keys.push_back(f.item(array, i).text());
    return keys;
}

// A repeated member name keeps its first place and takes the last value.
template <class V, class ReadValue>
OrderedMap<V> read_map(const JsonField& f, ReadValue read_value) {
    OrderedMap<V> map;
    for (const auto& member : f.object())
        map[member.name] = read_value(f.entry(member));
    return map;
}

template <int P>
FitRecordT<P> read_fit_record(const JsonField& f) {
    const JsonArray& items = f.array(P + 2);
    FitRecordT<P> record;
    for (int i = 0; i < P; ++i)
        record.params[i] = f.item(items, i).number();
    record.chi_square = f.item(items, P).number();
    JsonField matrix = f.item(items, P + 1);
    const JsonArray& rows = matrix.array(P);
    for (int r = 0; r < P; ++r) {
        JsonField row = matrix.item(rows, r);
        const JsonArray& entries = row.array(P);
        for (int c = 0; c < P; ++c)
            record.covariance[r][c] = row.item(entries, c).number();
    }
    return record;
}

ResultValue read_result(const JsonField& f) {
    if (const auto* amount = f.json().get<Number>())
        return ResultValue(*amount);
    const auto* text = f.json().get<std::string>();
    if (!text || *text != kFailureMark)
        f.refuse("must be a number or \"x\"");
    return ResultValue::mark();
}

Number read_number(const JsonField& f) {
    return f.number();
}
std::vector<double> read_numbers(const JsonField& f) {
    return read_list<double>(f);
}

}  // namespace

std::string analysis_text(const AnalysisState& s) {
    JsonObject m;
    m.reserve(32);
    m.push_back({"raw_data", lists_map(s.raw)});
    m.push_back({"lag_splitted", lists_map(s.lag_splitted)});
    m.push_back({"double_fitted", object(s.double_fitted, fit_record<5>)});
    m.push_back({"single_fitted", object(s.single_fitted, fit_record<3>)});
    m.push_back({"result", object(s.result, result_json)});
    m.push_back({"calib_all", numbers_map(s.calib_all)});
    m.push_back({"calib_eff", numbers_map(s.calib_eff)});
    m.push_back({"outer", numbers_map(s.outer)});
    m.push_back({"zero", numbers_map(s.zero)});
    m.push_back({"x_minutes", list(s.x_minutes)});
    m.push_back({"average_k2", optional(s.average_k2)});
    m.push_back({"calAmplitude", list(s.calAmplitude)});
    m.push_back({"x_pmol", list(s.x_pmol)});
    m.push_back({"slope", optional(s.slope)});
    m.push_back({"intercept", number(s.intercept)});
    m.push_back({"R2", optional(s.R2)});
    m.push_back({"calib_ready", Json(s.is_calibration_ready)});
    m.push_back({"split_j", number(Number::whole(static_cast<double>(s.split_j)))});
    m.push_back({"runtwarn", flags(s.runtwarn)});
    m.push_back({"optwarn", flags(s.optwarn)});
    m.push_back({"min_cal", optional(s.min_cal)});
    m.push_back({"max_cal", optional(s.max_cal)});
    m.push_back({"outer_results", flags(s.outer_results)});
    m.push_back({"empty_wells", flags(s.empty_wells)});
    m.push_back({"Akaike_single", flags(s.Akaike_single)});
    m.push_back({"equal_k1_k2", flags(s.equal_k1_k2)});
    m.push_back({"wrong_k1", flags(s.wrong_k1)});
    m.push_back({"wrong_k2", flags(s.wrong_k2)});
    m.push_back({"negative_A1", flags(s.negative_A1)});
    m.push_back({"close_to_zero", flags(s.close_to_zero)});
    m.push_back({"A1_high_error", flags(s.A1_high_error)});
    m.push_back({"param_high_error", flags(s.param_high_error)});
    return json_text(Json(std::move(m)));
}

void read_analysis_text(std::string_view text, AnalysisState& state) {
    Json parsed = parse_stored_json(text, kFileKind);
    JsonField file(parsed, kFileKind);
    const JsonObject& root = file.object();
    auto m = [&](const char* name) { return file.member(root, name); };

    AnalysisState s = state;  // the fields the file does not hold keep their values
    s.raw = read_map<std::vector<double>>(m("raw_data"), read_numbers);
    s.lag_splitted = read_map<std::vector<double>>(m("lag_splitted"), read_numbers);
    s.double_fitted = read_map<FitRecord>(m("double_fitted"), read_fit_record<5>);
    s.single_fitted = read_map<SingleFitRecord>(m("single_fitted"), read_fit_record<3>);
    s.result = read_map<ResultValue>(m("result"), read_result);
    s.calib_all = read_map<Number>(m("calib_all"), read_number);
    s.calib_eff = read_map<Number>(m("calib_eff"), read_number);
    s.outer = read_map<Number>(m("outer"), read_number);
    s.zero = read_map<Number>(m("zero"), read_number);
    s.x_minutes = read_list<double>(m("x_minutes"));
    s.average_k2 = m("average_k2").number_or_null();
    s.calAmplitude = read_list<double>(m("calAmplitude"));
    s.x_pmol = read_list<Number>(m("x_pmol"));
    s.slope = m("slope").number_or_null();
    s.intercept = m("intercept").number();
    s.R2 = m("R2").number_or_null();
    s.is_calibration_ready = m("calib_ready").flag();
    s.split_j = m("split_j").whole_number();
    s.runtwarn = read_flags(m("runtwarn"));
    s.optwarn = read_flags(m("optwarn"));
    s.min_cal = m("min_cal").number_or_null();
    s.max_cal = m("max_cal").number_or_null();
    s.outer_results = read_flags(m("outer_results"));
    s.empty_wells = read_flags(m("empty_wells"));
    s.Akaike_single = read_flags(m("Akaike_single"));
    s.equal_k1_k2 = read_flags(m("equal_k1_k2"));
    s.wrong_k1 = read_flags(m("wrong_k1"));
    s.wrong_k2 = read_flags(m("wrong_k2"));
    s.negative_A1 = read_flags(m("negative_A1"));
    s.close_to_zero = read_flags(m("close_to_zero"));
    s.A1_high_error = read_flags(m("A1_high_error"));
    s.param_high_error = read_flags(m("param_high_error"));
    state = std::move(s);
}

}  // namespace tavrell
