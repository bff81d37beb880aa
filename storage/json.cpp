#include "storage/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "engine/number_text.hpp"
#include "engine/rapidjson.hpp"

namespace tavrell {

namespace {

// ---- Writing --------------------------------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes the UTF-8 sequence at s[i] and moves i past it; an invalid sequence gives the
// replacement character and moves past one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto lead = static_cast<unsigned char>(s[i]);
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    char32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(c)) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool overlong = cp < kSmallest[length];
    // A surrogate's three bytes stand for a lone surrogate escape the reader took in (as
    // \udc00 from a Python tool); it is written back as that escape, not lost.
    if (overlong || cp > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

void append_u_escape(std::string& out, unsigned unit) {
    out += fmt::format("\\u{:04x}", unit);
}

void append_escaped_ascii(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F)
        append_u_escape(out, static_cast<unsigned>(c));
    else
        out += c;
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            append_escaped_ascii(out, s[i++]);
            continue;
        }
        char32_t cp = next_code_point(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + (cp >> 10));
            append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
    }
    out += '"';
}

void append_number(std::string& out, const Number& n) {
    if (std::isnan(n.value))
        out += "NaN";
    else if (std::isinf(n.value))
        out += n.value > 0 ? "Infinity" : "-Infinity";
    else
        out += number_text(n);
}

void append_value(std::string& out, const Json& value);

// The items of a JsonArray or of JsonNumbers, each written by append_item.
template <class List, class AppendItem>
void append_list(std::string& out, const List& list, AppendItem append_item) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        append_item(out, list[i]);
    }
    out += ']';
}

void append_object(std::string& out, const JsonObject& object) {
    out += '{';
    for (std::size_t i = 0; i < object.size(); ++i) {
        if (i > 0)
            out += ", ";
        append_string(out, object[i].name);
        out += ": ";
        append_value(out, object[i].value);
    }
    out += '}';
}

void append_value(std::string& out, const Json& value) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(const Number& n) const { append_number(out, n); }
        void operator()(const std::string& s) const { append_string(out, s); }
        void operator()(const JsonArray& a) const { append_list(out, a, append_value); }
        void operator()(const JsonObject& o) const { append_object(out, o); }
        void operator()(const JsonNumbers& n) const { append_list(out, n, append_number); }
    };
    std::visit(Visitor{out}, value.value());
}

// ---- Reading --------------------------------------------------------------------------

// The value of a number token: an integer token is a whole number, any other a real (NaN
// and the infinities included). Empty for a finite token beyond the range of a double.
std::optional<Number> number_of_token(std::string_view token) {
    if (token == "NaN")
        return Number(std::nan(""));
    if (token == "Infinity" || token == "-Infinity")
        return Number(token.front() == '-' ? -HUGE_VAL : HUGE_VAL);
    bool integer = token.find_first_of(".eE") == std::string_view::npos;
    if (auto whole = integer ? read_whole_number(token) : std::nullopt)
        return Number::whole(static_cast<double>(*whole));  // -0 reads as 0
    auto value = read_number(token);
    if (!value || std::isinf(*value))
        return std::nullopt;
    // An integer beyond 64 bits stays whole, rounded to a double as any number is.
    return integer ? Number::whole(*value) : Number(*value);
}

// Builds the value tree from the parser's events. Open containers are the last element of
// their parent, which does not change while they are open, so pointers to them stay valid.
// With compact lists, a list starts as JsonNumbers at its first number and becomes a
// JsonArray when an item of another kind follows.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  public:
    explicit TreeBuilder(NumberLists lists) : compact_(lists == NumberLists::compact) {}

    Json root;
    bool too_deep = false;
    bool too_big = false;        // a finite number beyond the range of a double
    bool too_many = false;       // more than kMaxJsonValues values
    bool too_many_held = false;  // with compact lists, more than kMaxJsonHeldValues held as Json
    bool too_much_text = false;  // with compact lists, more than kMaxJsonTextBytes of texts

    bool Null() { return add(Json()); }
    bool Bool(bool b) { return add(Json(b)); }
    // Numbers come as their tokens and are converted here, correctly rounded: rapidjson 1.1's
    // own conversion gives wrong values for some tokens (0e304 reads as about 1e-63).
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        auto number = number_of_token(std::string_view(s, length));
        if (!number) {
            too_big = true;
            return false;
        }
        if (compact_ && !open_.empty() && add_to_numbers(*open_.back(), *number))
            return counted();
        return add(Json(*number));
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        return text_taken(length) && add(Json(std::string(s, length)));
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        if (!text_taken(length))
            return false;
        key_.assign(s, length);
        return true;
    }
    bool StartObject() { return open(Json(JsonObject{})); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json(JsonArray{})); }
    bool EndArray(rapidjson::SizeType) { return close(); }

  private:
    bool compact_;
    std::vector<Json*> open_;
    std::string key_;
    std::size_t values_ = 0;
    std::size_t held_ = 0;  // values held as Json
    std::size_t text_bytes_ = 0;

    bool text_taken(std::size_t length) {
        text_bytes_ += length;
        too_much_text = compact_ && text_bytes_ > kMaxJsonTextBytes;
        return !too_much_text;
    }

    bool counted() {
        too_many = ++values_ > kMaxJsonValues;
        return !too_many;
    }
    bool held(std::size_t count) {
        held_ += count;
        too_many_held = compact_ && held_ > kMaxJsonHeldValues;
        return !too_many_held;
    }
    // Appends to a list that is empty or holds only numbers; false for any other parent.
    static bool add_to_numbers(Json& parent, Number n) {
        if (const auto* items = parent.get<JsonArray>(); items && items->empty())
            parent = Json(JsonNumbers{});
        auto* numbers = parent.get<JsonNumbers>();
        if (!numbers)
            return false;
        numbers->values.push_back(n.value);
        numbers->whole.push_back(n.integer);
        return true;
    }
    bool expand_numbers(Json& list) {
        const auto* numbers = list.get<JsonNumbers>();
        if (!numbers)
            return true;
        if (!held(numbers->size()))
            return false;
        JsonArray items;
        items.reserve(numbers->size() + 1);
        for (std::size_t i = 0; i < numbers->size(); ++i)
            items.push_back(Json((*numbers)[i]));
        list = Json(std::move(items));
        return true;
    }
    Json* place(Json value) {
        if (!counted() || !held(1))
            return nullptr;
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *open_.back();
        if (!expand_numbers(parent))
            return nullptr;
        if (auto* array = parent.get<JsonArray>())
            return &array->emplace_back(std::move(value));
        auto& member = parent.get<JsonObject>()->emplace_back(JsonMember{key_, std::move(value)});
        return &member.value;
    }
    bool add(Json value) { return place(std::move(value)) != nullptr; }
    bool open(Json container) {
        if (open_.size() >= kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        Json* placed = place(std::move(container));
        if (placed)
            open_.push_back(placed);
        return placed != nullptr;
    }
    bool close() {
        // A list of numbers keeps no spare room: a large plate holds a thousand of them.
        if (auto* numbers = open_.back()->get<JsonNumbers>()) {
            numbers->values.shrink_to_fit();
            numbers->whole.shrink_to_fit();
        }
        open_.pop_back();
        return true;
    }
};

// The parser's stack, where it gathers each token: it may not grow beyond twice the longest
// token always taken (it grows by half its size), so a longer token is refused as it is read.
struct TokenTooLong {};

class TokenStackAllocator {
  public:
    // Asked of every allocator, though the parser's stack frees its block in any case.
    [[maybe_unused]] static const bool kNeedFree = true;
    void* Malloc(std::size_t size) {
        refuse_beyond_bound(size);
        return size ? std::malloc(size) : nullptr;
    }
    void* Realloc(void* original, std::size_t, std::size_t size) {
        refuse_beyond_bound(size);
        if (size == 0) {
            std::free(original);
            return nullptr;
        }
        return std::realloc(original, size);
    }
    static void Free(void* block) { std::free(block); }

  private:
    static void refuse_beyond_bound(std::size_t size) {
        if (size > 2 * kMaxJsonTokenBytes)
            throw TokenTooLong{};
    }
};

using BoundedReader =
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, TokenStackAllocator>;

constexpr unsigned kParseFlags =
    rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

constexpr std::size_t kReadBytes = std::size_t{1} << 16;

// A text read in pieces, as the parser takes it: Peek and Take give '\0' at its end (the
// text holds no NUL byte, which is refused before), Tell counts from `start`.
class PieceStream {
  public:
    using Ch = char;
    PieceStream(const ReadText& read, std::size_t start)
        : read_(read), next_(start), start_(start) {}

    Ch Peek() {
        if (at_ == end_)
            refill();
        return at_ != end_ ? *at_ : '\0';
    }
    Ch Take() {
        if (at_ == end_)
            refill();
        return at_ != end_ ? *at_++ : '\0';
    }
    std::size_t Tell() const {
        return next_ - piece_.size() + static_cast<std::size_t>(at_ - piece_.data()) - start_;
    }

    // Writing is for parsing in place, which is not used.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

  private:
    void refill() {
        if (at_end_)
            return;
        piece_ = read_(next_, kReadBytes);
        at_ = piece_.data();
        end_ = at_ + piece_.size();
        next_ += piece_.size();
        at_end_ = piece_.size() < kReadBytes;
    }

    const ReadText& read_;
    std::string piece_;
    const char* at_ = piece_.data();
    const char* end_ = at_;
    std::size_t next_;  // where the next piece starts
    std::size_t start_;
    bool at_end_ = false;
};

// Where the text starts: after a byte order mark.
std::size_t text_start(const ReadText& read) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return read(0, kMark.size()) == kMark ? kMark.size() : 0;
}

// A raw NUL byte is never valid JSON, and the parser would take it for the end: refused first,
// wherever it is.
void refuse_nul_byte(const ReadText& read, std::size_t start) {
    for (std::size_t offset = start;;) {
        const std::string piece = read(offset, kReadBytes);
        if (auto nul = piece.find('\0'); nul != std::string::npos)
            throw Failure(
                fmt::format("The file is not JSON text: it holds binary data (at byte {}).",
                            offset - start + nul + 1));
        if (piece.size() < kReadBytes)
            return;
        offset += piece.size();
    }
}

}  // namespace

std::string json_text(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (opened_empty_.empty())
        return;
    if (!opened_empty_.back())
        piece_ += ", ";
    opened_empty_.back() = false;
}

void JsonWriter::pass_on_full_piece() {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    if (piece_.size() >= kPieceBytes) {
        put_(piece_);
        piece_.clear();
    }
}

void JsonWriter::begin_object() {
    separate();
    piece_ += '{';
    opened_empty_.push_back(true);
}

void JsonWriter::begin_array() {
    separate();
    piece_ += '[';
    opened_empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
    opened_empty_.pop_back();
    piece_ += bracket;
    pass_on_full_piece();
}

void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    separate();
    append_string(piece_, name);
    piece_ += ": ";
    after_key_ = true;
}

void JsonWriter::number(const Number& n) {
    separate();
    append_number(piece_, n);
    pass_on_full_piece();
}

void JsonWriter::text(std::string_view s) {
    separate();
    append_string(piece_, s);
    pass_on_full_piece();
}

void JsonWriter::value(const Json& v) {
    separate();
    append_value(piece_, v);
    pass_on_full_piece();
}

void JsonWriter::finish() {
    if (!piece_.empty())
        put_(piece_);
    piece_.clear();
}

Json parse_json(std::string_view text, NumberLists lists) {
    return parse_json_pieces(
        [text](std::size_t offset, std::size_t count) {
            return std::string(text.substr(std::min(offset, text.size()), count));
        },
        lists);
}

Json parse_json_pieces(const ReadText& read, NumberLists lists) {
    const std::size_t start = text_start(read);
    refuse_nul_byte(read, start);
    PieceStream stream(read, start);
    BoundedReader reader;
    TreeBuilder builder(lists);
    try {
        reader.Parse<kParseFlags>(stream, builder);
    } catch (const TokenTooLong&) {
        throw Failure(fmt::format("The file holds a text or number longer than {} MiB (at byte "
                                  "{}), far longer than any stored analysis holds.",
                                  kMaxJsonTokenBytes >> 20, stream.Tell()));
    }
    if (builder.too_deep)
        throw Failure(fmt::format("The file is nested more than {} levels deep.", kMaxJsonDepth));
    if (builder.too_many)
        throw Failure(
            fmt::format("The file holds more than {} values, far more than any stored "
                        "analysis.",
                        kMaxJsonValues));
    if (builder.too_many_held)
        throw Failure(
            fmt::format("The file holds more than {} values other than numbers in lists of "
                        "numbers, far more than any stored analysis.",
                        kMaxJsonHeldValues));
    if (builder.too_much_text)
        throw Failure(fmt::format("The file holds more than {} MiB of texts, far more than any "
                                  "stored analysis.",
                                  kMaxJsonTextBytes >> 20));
    if (builder.too_big)
        throw Failure(fmt::format("The file is not valid JSON: {} (at byte {}).",
                                  "Number too big to be stored in double",
                                  reader.GetErrorOffset() + 1));
    if (reader.HasParseError()) {
        std::string reason = rapidjson::GetParseError_En(reader.GetParseErrorCode());
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        throw Failure(fmt::format("The file is not valid JSON: {} (at byte {}).", reason,
                                  reader.GetErrorOffset() + 1));
    }
    return std::move(builder.root);
}

}  // namespace tavrell
