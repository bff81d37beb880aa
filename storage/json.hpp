// JSON values and their text in the stored files' form.
//
// Text written: one line, ", " between members and elements, ": " after member names, ASCII
// only (other characters as lower-case \uXXXX escapes, surrogate pairs beyond the basic
// plane), members in the order they are held, integers bare, reals in their shortest
// round-trip form with a fraction or an exponent, and the bare tokens NaN, Infinity and
// -Infinity. This is the default output of Python's json.dumps, so files of other tools in
// that form read back unchanged and ours are byte-identical to theirs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

class Json;
struct JsonMember;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;  // members in their written order

// A list that holds only numbers, read compactly (8 bytes and a bit a number instead of a
// whole value each): the readings of a large plate's analysis.
struct JsonNumbers {
    std::vector<double> values;
    std::vector<bool> whole;  // whether each was written as an integer

    std::size_t size() const { return values.size(); }
    Number operator[](std::size_t i) const {
        return whole[i] ? Number::whole(values[i]) : Number(values[i]);
    }
};

class Json {
  public:
    using Value =
        std::variant<std::nullptr_t, bool, Number, std::string, JsonArray, JsonObject, JsonNumbers>;

    // Defined below JsonMember: building the variant needs its every kind complete.
    Json();
    explicit Json(bool b);
    explicit Json(Number n);  // Number::whole for an integer
    explicit Json(std::string s);
    explicit Json(const char* s);
    explicit Json(JsonArray a);
    explicit Json(JsonObject o);
    explicit Json(JsonNumbers n);

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value_); }
    // The held value of kind T, or nullptr when the value is of another kind.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }
    template <class T>
    T* get() {
        return std::get_if<T>(&value_);
    }
    const Value& value() const { return value_; }

  private:
    Value value_;
};

struct JsonMember {
    std::string name;
    Json value;
};

inline Json::Json() : value_(nullptr) {}
inline Json::Json(bool b) : value_(b) {}
inline Json::Json(Number n) : value_(n) {}
inline Json::Json(std::string s) : value_(std::move(s)) {}
inline Json::Json(const char* s) : value_(std::string(s)) {}
inline Json::Json(JsonArray a) : value_(std::move(a)) {}
inline Json::Json(JsonObject o) : value_(std::move(o)) {}
inline Json::Json(JsonNumbers n) : value_(std::move(n)) {}

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxJsonDepth = 64;
// Most values (numbers, texts, arrays, objects...) one text may hold: the analysis of the
// largest plate a workbook may hold (each of its 4 million cells once in raw and once in
// lag_splitted, the fits and calibration far below a million more) reopens; a small file of
// tiny values still cannot take gigabytes. Read with compact number lists, such a plate's
// file costs about 8 bytes a reading (and its text, when that is held whole).
inline constexpr std::size_t kMaxJsonValues = 9'000'000;
// Most values read with compact number lists that are held as a whole Json each (~40 bytes):
// every value but the numbers of lists that hold only numbers. An analysis of 384 wells holds
// some 20,000 (its objects, texts, fit records); a file of millions of nulls or tiny texts is
// refused while it is read instead of taking gigabytes.
inline constexpr std::size_t kMaxJsonHeldValues = 1'000'000;
// Longest text, member name or number token the reader always takes. The token is gathered
// before it becomes a value, so one of hundreds of megabytes would be held twice; a token beyond
// twice this length is refused while it is read.
inline constexpr std::size_t kMaxJsonTokenBytes = std::size_t{16} << 20;
// Most bytes of texts and member names read with compact number lists: an analysis holds its
// well keys and flags, some kilobytes; a file of huge texts is refused instead of taking
// hundreds of megabytes.
inline constexpr std::size_t kMaxJsonTextBytes = std::size_t{64} << 20;

// The value as one line of text. Strings are taken as UTF-8; a byte that is not part of a
// valid UTF-8 sequence is written as \ufffd. A lone surrogate escape read from a file
// (\udc00) is written back as the same escape.
std::string json_text(const Json& value);

// How a parsed list that holds only numbers is kept: as a JsonArray of values, or as
// JsonNumbers (an empty list is always a JsonArray).
enum class NumberLists { items, compact };

// Writes a value's text in json_text's form as it is told the value's parts, handing the text
// on in pieces of about a megabyte: a large analysis is written without being held as a
// value. Containers are opened and closed in order; in an object each value follows its key.
class JsonWriter {
  public:
    using Put = std::function<void(std::string_view piece)>;
    explicit JsonWriter(Put put) : put_(std::move(put)) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void number(const Number& n);
    void text(std::string_view s);
    void value(const Json& v);
    // Hands on the text not yet handed on; called once the value is complete.
    void finish();

  private:
    void separate();  // before a value: ", " after an earlier item
    void close(char bracket);
    void pass_on_full_piece();

    Put put_;
    std::string piece_;
    std::vector<bool> opened_empty_;  // of each open container: nothing in it yet
    bool after_key_ = false;
};

// Parses a whole text. An integer token becomes Number::whole, a number with a fraction or
// an exponent (or NaN, Infinity, -Infinity) a real; members keep their order, repeats
// included. Text that is not one JSON value, or not valid UTF-8, or nested deeper than
// kMaxJsonDepth, or holding more than kMaxJsonValues values, or a token beyond twice
// kMaxJsonTokenBytes (or, with compact lists, more than kMaxJsonHeldValues held whole or
// kMaxJsonTextBytes of texts), is refused with a Failure saying what is wrong and where.
// Either form of lists gives the same text from json_text.
Json parse_json(std::string_view text, NumberLists lists = NumberLists::items);

// Up to count bytes of a text from offset on; fewer only where the text ends.
using ReadText = std::function<std::string(std::size_t offset, std::size_t count)>;
// What a ReadText throws when the text cannot be read, so that it is told apart from the
// refusals of the text.
struct TextReadFailure : Failure {
    using Failure::Failure;
};
// parse_json of a text read in pieces of 64 KiB, never held whole (it is read twice: first
// for a NUL byte, then parsed). A failure thrown by read is passed on as it is.
Json parse_json_pieces(const ReadText& read, NumberLists lists = NumberLists::items);

}  // namespace tavrell
