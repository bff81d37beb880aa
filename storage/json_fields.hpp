// Reading the values of a stored file with refusals that say where the file is wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/json.hpp"

namespace tavrell {

// parse_json, with a refusal in the same form as JsonField's: This is not a valid analysis
// file. The file is not valid JSON: ...
Json parse_stored_json(std::string_view text, std::string_view file_kind);

// A value of a stored file and its place in the file (Member "raw_data", entry "A1", item 3).
// Each accessor returns the value when it has the asked kind and otherwise throws a Failure
// such as: This is not a valid analysis file. Member "split_j" must be a whole number.
// A field refers to its parent: it must not outlive it. The place is put into words only
// for a refusal, so reading a large file costs no text.
class JsonField {
  public:
    // The file's root value; file_kind names the file in messages ("analysis file").
    JsonField(const Json& root, const char* file_kind);

    const Json& json() const { return value_; }
    const JsonObject& object() const;
    const JsonArray& array() const;
    const JsonArray& array(std::size_t size) const;  // exactly size items
    Number number() const;
    OptNumber number_or_null() const;
    long long whole_number() const;
    const std::string& text() const;
    bool flag() const;

    // The member of the root object with that name (the last one when it is repeated).
    JsonField member(const JsonObject& root, std::string_view name) const;
    JsonField entry(const JsonMember& member) const;
    JsonField item(const JsonArray& array, std::size_t index) const;

    [[noreturn]] void refuse(std::string_view problem) const;

  private:
    enum class Step { Root, Member, Entry, Item };
    JsonField(const Json& value, const JsonField& parent, Step step, std::string_view name,
              std::size_t index);
    std::string place() const;

    const Json& value_;
    const JsonField* parent_ = nullptr;
    const char* file_kind_;
    Step step_ = Step::Root;
    std::string_view name_;
    std::size_t index_ = 0;
};

}  // namespace tavrell
