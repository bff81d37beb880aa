/*
 * Turns a calibration layout into one JSON object and back, keeping the order of its wells;
 * writing checks nothing, while reading checks each member and hands over a layout only when all
 * of them pass.
 */
#include "storage/calibration_file.hpp"

#include "engine/calibration_amount.hpp"
#include "engine/plate_format.hpp"
#include "storage/json.hpp"
#include "storage/json_fields.hpp"

namespace tavrell {

namespace {
constexpr const char* kFileKind = "calibration setup file";
}

std::string calibration_text(const OrderedMap<Number>& calib_all) {
    JsonObject members;
    members.reserve(calib_all.size());
    for (const auto& [key, amount] : calib_all)
        members.push_back({key, Json(amount)});
    return json_text(Json(std::move(members)));
}

OrderedMap<Number> read_calibration_text(std::string_view text) {
    Json parsed = parse_stored_json(text, kFileKind);
    JsonField file(parsed, kFileKind);
    OrderedMap<Number> layout;
    for (auto& member : file.object()) {
        JsonField amount = file.entry(member);
        // The name is checked before the amount, so a member wrong in both is refused for its
        // name.
        if (!kPlate384.contains(member.name))
            amount.refuse("does not name a well of the plate (" + kPlate384.first_key() + " to " +
                          kPlate384.last_key() + ")");
        const Number value = amount.number();
        // Being a number is not enough: amount_fault can still turn the value down, and the text
        // it gives becomes the refusal's reason.
        if (auto fault = amount_fault(value))
            amount.refuse(*fault);
        // A repeated well keeps its first place and takes the last amount.
        layout[member.name] = value;
    }
    return layout;
}

}  // namespace tavrell
