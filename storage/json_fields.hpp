// Reading the values of a stored file with refusals that say where the file is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/json.hpp"

namespace tavrell {

// parse_json with compact number lists, with a refusal in the same form as JsonField's: This
// is not a valid analysis file. The file is not valid JSON: ...
Json parse_stored_json(std::string_view text, std::string_view file_kind);
// The same of a text read in pieces (parse_json_pieces); a TextReadFailure thrown by read
// passes through as it is, so a file that cannot be read is not told as an invalid one.
Json parse_stored_json_pieces(const ReadText& read, std::string_view file_kind);

// A value of a stored file and its place in the file (Member "raw_data", entry "A1", item 3).
// Each accessor returns the value when it has the asked kind and otherwise throws a Failure
// such as: This is not a valid analysis file. Member "split_j" must be a whole number.
// A list is either kind of parsed list (JsonArray or JsonNumbers). A field refers to its
// parent and into the parsed value: it must outlive neither, and is never copied. The place
// is put into words only for a refusal, so reading a large file costs no text.
class JsonField {
  public:
    // The file's root value; file_kind names the file in messages ("analysis file").
    JsonField(Json& root, const char* file_kind);
    JsonField(const JsonField&) = delete;
    JsonField& operator=(const JsonField&) = delete;

    const Json& json() const { return *value_; }
    JsonObject& object() const;
    std::size_t list() const;                  // a list's number of items
    std::size_t list(std::size_t size) const;  // a list of exactly size items
    Number number() const;
    OptNumber number_or_null() const;
    long long whole_number() const;
    const std::string& text() const;
    bool flag() const;
    // The numbers of a list of numbers as reals, moved out of the parsed value (which keeps
    // an empty list): a large plate's readings are not copied.
    std::vector<double> take_reals() const;

    // The member of the root object with that name (the last one when it is repeated).
    JsonField member(JsonObject& root, std::string_view name) const;
    JsonField entry(JsonMember& member) const;
    JsonField item(std::size_t index) const;  // index < list()

    [[noreturn]] void refuse(std::string_view problem) const;

  private:
    enum class Step { Root, Member, Entry, Item };
    JsonField(Json* value, const JsonField& parent, Step step, std::string_view name,
              std::size_t index);
    JsonField(Number held, const JsonField& parent, std::size_t index);  // in JsonNumbers
    std::string place() const;
    std::optional<std::size_t> list_size() const;  // nothing for a value that is no list

    Json held_;  // an item of JsonNumbers, which holds no Json of its own
    Json* value_;
    const JsonField* parent_ = nullptr;
    const char* file_kind_;
    Step step_ = Step::Root;
    std::string_view name_;
    std::size_t index_ = 0;
};

}  // namespace tavrell
