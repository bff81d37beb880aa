/*
 * Turns stored text into a parsed value and walks that value with a chain of fields, each pointing
 * at one value and at the field it was reached from. A caller starts at the root field, steps down
 * with member, entry and item, and reads with the typed accessors. An accessor that meets another
 * kind ends in refuse, which follows the parent pointers to name the place. Both parse functions
 * ask for compact number lists, so the list accessors accept either list form.
 */
#include "storage/json_fields.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/message_text.hpp"

namespace tavrell {

namespace {

std::string refusal(std::string_view file_kind, std::string_view reason) {
    return fmt::format("This is not a valid {}. {}", file_kind, reason);
}

}  // namespace

Json parse_stored_json(std::string_view text, std::string_view file_kind) {
    try {
        return parse_json(text, NumberLists::compact);
    } catch (const Failure& f) {
        throw Failure(refusal(file_kind, f.what()));
    }
}

Json parse_stored_json_pieces(const ReadText& read, std::string_view file_kind) {
    try {
        return parse_json_pieces(read, NumberLists::compact);
    } catch (const TextReadFailure&) {
        // TextReadFailure is itself a Failure, so its handler has to come first; in the other
        // order an unreadable file would be reported as an invalid one.
        throw;
    } catch (const Failure& f) {
        throw Failure(refusal(file_kind, f.what()));
    }
}

JsonField::JsonField(Json& root, const char* file_kind) : value_(&root), file_kind_(file_kind) {}

JsonField::JsonField(Json* value, const JsonField& parent, Step step, std::string_view name,
                     std::size_t index)
    : value_(value),
      parent_(&parent),
      file_kind_(parent.file_kind_),
      step_(step),
      name_(name),
      index_(index) {}

// value_ points into this same object, so a copied field would still point at the first one's
// held_. A change made through it does not reach the list.
JsonField::JsonField(Number held, const JsonField& parent, std::size_t index)
    : held_(held),
      value_(&held_),
      parent_(&parent),
      file_kind_(parent.file_kind_),
      step_(Step::Item),
      index_(index) {}

std::string JsonField::place() const {
    if (step_ == Step::Root)
        return "The file";
    if (step_ == Step::Member)
        return fmt::format("Member \"{}\"", excerpt(name_));
    bool in_root = parent_->step_ == Step::Root;
    // Index 2 in entry A1 of member raw_data reads: Member "raw_data", entry "A1", item 3. A step
    // directly below the root gets no prefix and a capital letter instead.
    std::string prefix = in_root ? "" : parent_->place() + ", ";
    if (step_ == Step::Entry)
        return fmt::format("{}{}ntry \"{}\"", prefix, in_root ? 'E' : 'e', excerpt(name_));
    return fmt::format("{}{}tem {}", prefix, in_root ? 'I' : 'i', index_ + 1);
}

void JsonField::refuse(std::string_view problem) const {
    throw Failure(refusal(file_kind_, fmt::format("{} {}.", place(), problem)));
}

JsonObject& JsonField::object() const {
    if (auto* o = value_->get<JsonObject>())
        return *o;
    refuse("must be a JSON object ({...})");
}

std::optional<std::size_t> JsonField::list_size() const {
    if (const auto* items = value_->get<JsonArray>())
        return items->size();
    if (const auto* numbers = value_->get<JsonNumbers>())
        return numbers->size();
    return std::nullopt;
}

std::size_t JsonField::list() const {
    if (auto size = list_size())
        return *size;
    refuse("must be a list ([...])");
}

std::size_t JsonField::list(std::size_t size) const {
    // An empty optional differs from every size, so a value that is no list is refused here too.
    if (list_size() != size)
        refuse(fmt::format("must be a list of {} items", size));
    return size;
}

Number JsonField::number() const {
    if (const auto* n = value_->get<Number>())
        return *n;
    refuse("must be a number");
}

OptNumber JsonField::number_or_null() const {
    if (value_->is_null())
        return std::nullopt;
    if (const auto* n = value_->get<Number>())
        return *n;
    refuse("must be a number or null");
}

long long JsonField::whole_number() const {
    constexpr double kLimit = 9.0e15;  // well inside what a double holds exactly
    const auto* n = value_->get<Number>();
    // 3.0 passes even when written with a fraction; 2.5, NaN and 1e16 are refused. The limit also
    // keeps the cast within long long.
    if (!n || !std::isfinite(n->value) || std::trunc(n->value) != n->value ||
        std::abs(n->value) > kLimit)
        refuse("must be a whole number");
    return static_cast<long long>(n->value);
}

const std::string& JsonField::text() const {
    if (const auto* s = value_->get<std::string>())
        return *s;
    refuse("must be a text in quotation marks");
}

std::vector<double> JsonField::take_reals() const {
    if (auto* numbers = value_->get<JsonNumbers>()) {
        // Both vectors are emptied together because size() counts one and operator[] reads the
        // other. A second call returns an empty list.
        numbers->whole.clear();
        return std::exchange(numbers->values, {});
    }
    std::vector<double> reals(list());
    for (std::size_t i = 0; i < reals.size(); ++i)
        reals[i] = item(i).number();
    return reals;
}

bool JsonField::flag() const {
    if (const auto* b = value_->get<bool>())
        return *b;
    refuse("must be true or false");
}

JsonField JsonField::member(JsonObject& root, std::string_view name) const {
    // Searched from the back so that the last of repeated members wins.
    for (auto it = root.rbegin(); it != root.rend(); ++it)
        if (it->name == name)
            return JsonField(&it->value, *this, Step::Member, name, 0);
    throw Failure(refusal(file_kind_, fmt::format("The member \"{}\" is missing.", name)));
}

JsonField JsonField::entry(JsonMember& member) const {
    return JsonField(&member.value, *this, Step::Entry, member.name, 0);
}

JsonField JsonField::item(std::size_t index) const {
    if (const auto* numbers = value_->get<JsonNumbers>())
        return JsonField((*numbers)[index], *this, index);
    return JsonField(&(*value_->get<JsonArray>())[index], *this, Step::Item, {}, index);
}

}  // namespace tavrell
